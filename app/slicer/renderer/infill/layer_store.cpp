/*
 * Holds the records of drawn layers between the layer workers that hand them in and the hatching
 * that takes them in layer order. Hand and Keep add a record under one mutex, then spill the
 * highest layers to an unnamed temporary file while memory held exceeds the budget. Take removes a
 * record, reading it back from that file when it was spilled. Hand accepts frames only between
 * Open and Close, and records already held stay takeable after Close.
 */
#include "slicer/renderer/infill/layer_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mlog/log.h"
#include "slicer/renderer/infill/deep.h"

namespace zorv::infill {

LayerRecord Capture(const img::RGBAView& view, const LayerShape& shape, img::RowReader* rows) {
  LayerRecord r;
  // The deep pixels are derived once here from the solid pixels read back out of the runs, using
  // the shape's size and outer wall width.
  r.frame = FrameRuns::Of(view, rows);
  // The solid spans are worked out again from the runs when the layer is
  // taken in: kept, they would take more memory than the frame itself, and
  // a frame of many small parts waits with many records while the hatching
  // starts up.
  r.deep = DeepPixels(r.frame.Solid(shape.solid), shape.width_px, shape.height_px,
                      shape.outer_wall_px);
  return r;
}

LayerStore::~LayerStore() {
  if (spill_ != nullptr) std::fclose(spill_);
}

void LayerStore::Open(const LayerShape& shape, size_t budget_bytes) {
  std::lock_guard lock(mu_);
  shape_ = shape;
  budget_ = budget_bytes;
  open_ = true;
}

void LayerStore::Close() {
  std::lock_guard lock(mu_);
  open_ = false;
}

bool LayerStore::IsOpen() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool LayerStore::Hand(int64_t layer, const img::RGBAView& frame, img::RowReader* rows) {
  LayerShape shape;
  {
    std::lock_guard lock(mu_);
    if (!open_) return false;
    shape = shape_;
  }
  // Read on the worker's thread, outside the lock: workers do this at once.
  LayerRecord record = Capture(frame, shape, rows);
  {
    std::lock_guard lock(mu_);
    // Checked again because Close may have run while the frame was captured; the record is then
    // dropped and the worker writes its frame itself.
    if (!open_) return false;
    keepLocked(layer, std::move(record));
  }
  // Wakes every WaitFor caller; each one rechecks whether its own layer is now present.
  more_.notify_all();
  return true;
}

void LayerStore::Keep(int64_t layer, LayerRecord record) {
  std::lock_guard lock(mu_);
  keepLocked(layer, std::move(record));
}

void LayerStore::keepLocked(int64_t layer, LayerRecord record) {
  Entry& e = entries_[layer];
  // A layer handed twice replaces its earlier record; the old bytes come off first, so memory_
  // stays the sum of in-memory records.
  if (e.record) memory_ -= e.bytes;
  e.bytes = record.Bytes();
  e.record = std::move(record);
  memory_ += e.bytes;
  spillLocked();
  // Taken after spilling, so the peak counts what stayed in memory.
  peak_ = std::max(peak_, memory_);
}

// Writes records out, those needed last (the highest layers) first, until
// the rest fit the budget. The one needed first stays: it is about to be
// taken.
void LayerStore::spillLocked() {
  // A budget of 0 means no bound; after one failed spill nothing more is written out, so memory
  // may exceed the budget.
  if (budget_ == 0 || spillFailed_) return;
  for (auto it = entries_.rbegin(); memory_ > budget_ && it != entries_.rend(); ++it) {
    Entry& e = it->second;
    // Skips records already spilled and the lowest layer. With layers 5, 6 and 7 over budget, 7
    // goes first, then 6, and 5 always stays.
    if (!e.record || std::next(it) == entries_.rend()) continue;
    if (spill_ == nullptr) {
      spill_ = std::tmpfile();
      if (spill_ == nullptr) {
        mlog::Add("Infill", mlog::kWarning, "Layers cannot be kept on disk, they stay in memory",
                  std::strerror(errno));
        spillFailed_ = true;
        return;
      }
    }
    std::vector<uint8_t> bytes;
    e.record->frame.AppendTo(bytes);
    e.record->deep.AppendTo(bytes);
    // Writes at the tracked end of the file rather than at the stream position, appending each
    // record after the last.
    const ssize_t n = ::pwrite(fileno(spill_), bytes.data(), bytes.size(), static_cast<off_t>(spillEnd_));
    if (n != static_cast<ssize_t>(bytes.size())) {
      mlog::Add("Infill", mlog::kWarning, "Layers cannot be kept on disk, they stay in memory",
                n < 0 ? std::strerror(errno) : "short write");
      spillFailed_ = true;
      return;
    }
    // Offset and size are set only after a full write, so a record is never dropped from memory
    // half-written.
    e.offset = spillEnd_;
    e.size = bytes.size();
    spillEnd_ += bytes.size();
    e.record.reset();
    memory_ -= e.bytes;
    ++spilled_;
  }
}

std::pair<std::optional<LayerRecord>, Error> LayerStore::Take(int64_t layer) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(layer);
  // An absent layer is not an error: both the record and the error are empty.
  if (it == entries_.end()) return {std::nullopt, Error{}};
  Entry e = std::move(it->second);
  // The entry is erased before any read-back, so a layer is taken at most once even when reading
  // it fails.
  entries_.erase(it);
  if (e.record) {
    memory_ -= e.bytes;
    return {std::move(e.record), Error{}};
  }
  std::vector<uint8_t> bytes(e.size);
  const ssize_t n = ::pread(fileno(spill_), bytes.data(), bytes.size(), static_cast<off_t>(e.offset));
  LayerRecord r;
  std::span<const uint8_t> in(bytes);
  if (n != static_cast<ssize_t>(bytes.size()) || !r.frame.ReadFrom(in) || !r.deep.ReadFrom(in)) {
    return {std::nullopt, Error("layer " + std::to_string(layer) +
                                " could not be read back from the hatching's temporary file")};
  }
  return {std::move(r), Error{}};
}

bool LayerStore::Has(int64_t layer) const {
  std::lock_guard lock(mu_);
  return entries_.count(layer) > 0;
}

std::vector<int64_t> LayerStore::Layers() const {
  std::lock_guard lock(mu_);
  std::vector<int64_t> layers;
  for (const auto& [layer, entry] : entries_) layers.push_back(layer);
  return layers;
}

size_t LayerStore::MemoryBytes() const {
  std::lock_guard lock(mu_);
  return memory_;
}

size_t LayerStore::PeakBytes() const {
  std::lock_guard lock(mu_);
  return peak_;
}

size_t LayerStore::Spilled() const {
  std::lock_guard lock(mu_);
  return spilled_;
}

}  // namespace zorv::infill
