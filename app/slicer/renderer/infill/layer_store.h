#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"
#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/infill/frame_runs.h"
#include "slicer/renderer/infill/hatching_layer.h"
#include "slicer/renderer/infill/span_rows.h"

namespace zorv::infill {

// What the hatching needs of one drawn layer: its frame as runs (to write
// it out, hollowed or not; its solid pixels, for the layers around it, are
// read from them) and its pixels deep inside the solid (the ones that may be
// hollowed).
struct LayerRecord {
  FrameRuns frame;
  SpanRows deep;

  size_t Bytes() const { return frame.Bytes() + deep.Bytes(); }
};

// The record of a drawn frame (its pixels outside view.Drawn are taken as
// view.Blank); rows, when not null, reads the frame's drawn rows on the way
// (see FrameRuns::Of).
LayerRecord Capture(const img::RGBAView& view, const LayerShape& shape,
                    img::RowReader* rows = nullptr);

// The layers the hatching has been handed and not yet written out. Layer
// workers hand their frames in as they finish (in any order); the hatching
// takes them in layer order, and keeps those it still needs (a layer waits
// for the top-cap layers above it). Records stay in memory while they fit
// the store's budget; beyond it the ones needed last are written to a
// temporary file of their own (unnamed, gone with the process) and read back
// when their turn comes. Safe from any thread.
class LayerStore {
 public:
  LayerStore() = default;
  ~LayerStore();
  LayerStore(const LayerStore&) = delete;
  LayerStore& operator=(const LayerStore&) = delete;

  // Starts taking frames, read with `shape`, within budget_bytes of memory
  // (0: no bound).
  void Open(const LayerShape& shape, size_t budget_bytes);
  // Takes no more frames from workers; records held stay until taken.
  void Close();
  bool IsOpen() const;

  // A layer worker's frame: read into a record and kept. False when the
  // store is not open (the worker then writes the frame itself). rows, when
  // not null, reads the frame's drawn rows while the record is made (it may
  // have read them when the store turns out to be closed; its Begin starts
  // it over).
  bool Hand(int64_t layer, const img::RGBAView& frame, img::RowReader* rows = nullptr);

  // Keeps a record for later, open or not.
  void Keep(int64_t layer, LayerRecord record);

  // The record of a layer, removed from the store; none when there is none.
  // An error when a record written out cannot be read back.
  std::pair<std::optional<LayerRecord>, Error> Take(int64_t layer);
  bool Has(int64_t layer) const;
  // The layers whose records the store holds.
  std::vector<int64_t> Layers() const;

  // Waits until the layer's record is in or `timeout` passes; whether it is.
  template <typename Duration>
  bool WaitFor(int64_t layer, Duration timeout) {
    std::unique_lock lock(mu_);
    return more_.wait_for(lock, timeout, [&] { return entries_.count(layer) > 0; });
  }

  // Bytes of records in memory, the most there ever were, records written
  // out so far.
  size_t MemoryBytes() const;
  size_t PeakBytes() const;
  size_t Spilled() const;

 private:
  struct Entry {
    std::optional<LayerRecord> record;  // in memory
    uint64_t offset = 0, size = 0;      // else where it lies in the spill file
    size_t bytes = 0;
  };
  void keepLocked(int64_t layer, LayerRecord record);
  void spillLocked();

  mutable std::mutex mu_;
  std::condition_variable more_;
  bool open_ = false;
  LayerShape shape_;
  size_t budget_ = 0;
  size_t memory_ = 0, peak_ = 0, spilled_ = 0;
  std::map<int64_t, Entry> entries_;
  std::FILE* spill_ = nullptr;
  uint64_t spillEnd_ = 0;
  bool spillFailed_ = false;  // said once; records then stay in memory
};

}  // namespace zorv::infill
