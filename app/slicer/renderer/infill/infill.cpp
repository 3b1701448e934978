#include "slicer/renderer/infill/infill.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/infill/pattern.h"
#include "slicer/renderer/infill/streaks.h"
#include "slicer/renderer/mask/offset.h"

namespace zorv::infill {
namespace {

constexpr const char* kModule = "Infill";
// How often a frame that is not there yet is looked for (frames handed over
// wake the run at once). A stat call costs microseconds; a long pause would
// hold the run back behind the drawers.
constexpr auto kPoll = std::chrono::milliseconds(10);

std::string FramePath(const std::string& folder, int64_t layer) {
  return folder + "/" + std::to_string(layer) + ".png";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

uint8_t Cap(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

enum class Frame { kHanded, kFile, kBeyond, kMissing, kStopped };

// The writers of frames, each on its own thread; finished ones are joined as
// new ones start, the rest when the run ends.
class Savers {
 public:
  ~Savers() { Wait(); }

  void Start(std::function<void()> task) {
    reap();
    auto s = std::make_unique<Saver>();
    Saver* raw = s.get();
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    try {
      s->thread = std::thread([raw, shared] {
        (*shared)();
        raw->done = true;
      });
    } catch (const std::system_error&) {
      (*shared)();  // no thread to be had: write it here
      return;
    }
    list_.push_back(std::move(s));
  }

  void Wait() {
    for (auto& s : list_) s->thread.join();
    list_.clear();
  }

 private:
  struct Saver {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void reap() {
    std::erase_if(list_, [](const std::unique_ptr<Saver>& s) {
      if (!s->done) return false;
      s->thread.join();
      return true;
    });
  }
  std::vector<std::unique_ptr<Saver>> list_;
};

// What replaces a hollowed pixel: the honeycomb, in the frames' own bytes a
// pixel, or (hollow) plain blank, which needs no picture.
//
// The honeycomb repeats every cell across and down, except along the
// picture's borders, where cells are missing. It is kept as one cell's
// pixels (a tile taken from inside the picture) and, per row, the pixels at
// its two ends where the picture is not the tile (the whole row for rows
// along the top and bottom): a 12K honeycomb in a few hundred kilobytes
// instead of 59 MB, the same bytes. The picture is drawn a band of rows at a
// time and each band checked against the tile as it comes.
class PatternFill {
 public:
  PatternFill(const Settings& s, int64_t gap) : blank_(s.blank) {
    if (s.type != 1) return;
    honeycomb_ = true;
    width_ = s.width_px;
    bpp_ = s.bytes_per_pixel == 1 ? 1 : 4;
    const size_t bpp = static_cast<size_t>(bpp_);
    const double o = 1.15 * static_cast<double>(gap);
    const auto step = static_cast<int64_t>(std::floor(o)) + static_cast<int64_t>(std::floor(0.5 * o));
    auto ownBytes = [&](const std::vector<uint8_t>& rgba) {
      if (bpp == 4) return rgba;
      // Grey colours draw a grey honeycomb: its red byte is the pixel.
      std::vector<uint8_t> grey(rgba.size() / 4);
      for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgba[i * 4];
      return grey;
    };
    // The tile: one cell from inside the picture, two cells in from the
    // top and the left. A picture too small for that keeps every row whole.
    if (step > 0 && width_ >= 4 * step && s.height_px >= 4 * gap) {
      tileW_ = step, tileH_ = gap, tileX_ = 2 * step, tileY_ = 2 * gap;
      const std::vector<uint8_t> rows = ownBytes(
          HoneycombRows(width_, s.height_px, tileY_, tileH_, s.fill, s.line_width_px, gap, s.blank));
      tile_.resize(static_cast<size_t>(tileW_ * tileH_) * bpp);
      for (int64_t y = 0; y < tileH_; ++y) {
        std::memcpy(tile_.data() + static_cast<size_t>(y * tileW_) * bpp,
                    rows.data() + (static_cast<size_t>(y * width_) + static_cast<size_t>(tileX_)) * bpp,
                    static_cast<size_t>(tileW_) * bpp);
      }
    }
    tiled_.resize(static_cast<size_t>(tileH_));
    constexpr int64_t kBand = 64;
    const size_t row = static_cast<size_t>(width_) * bpp;
    for (int64_t y0 = 0; y0 < s.height_px; y0 += kBand) {
      const int64_t n = std::min(kBand, s.height_px - y0);
      const std::vector<uint8_t> band =
          ownBytes(HoneycombRows(width_, s.height_px, y0, n, s.fill, s.line_width_px, gap, s.blank));
      for (int64_t r = 0; r < n; ++r) keepRow(y0 + r, band.data() + static_cast<size_t>(r) * row);
    }
    tiled_.clear();
    tiled_.shrink_to_fit();
  }

  // Pixels [x0, x1) of row y of a frame (bpp bytes a pixel) take the
  // infill's R, G and B; alpha is kept.
  void Fill(uint8_t* row, int bpp, int64_t y, uint32_t x0, uint32_t x1) const {
    if (!honeycomb_) {
      if (bpp == 1) {
        std::memset(row + x0, blank_.R, x1 - x0);
      } else {
        for (uint32_t x = x0; x < x1; ++x) {
          row[x * 4] = blank_.R, row[x * 4 + 1] = blank_.G, row[x * 4 + 2] = blank_.B;
        }
      }
      return;
    }
    const Ends& e = ends_[static_cast<size_t>(y)];
    for (uint32_t x = x0; x < x1;) {
      const uint8_t* p;
      uint32_t n;
      if (x < e.left || x >= e.right) {
        // A stored end of the row: its own bytes.
        const uint32_t stop = x < e.left ? std::min(x1, e.left) : x1;
        const size_t at = x < e.left ? e.offset + x : e.offset + e.left + (x - e.right);
        p = ends_bytes_.data() + at * static_cast<size_t>(bpp_);
        n = stop - x;
      } else {
        // Inside: the tile, to the end of its row or of the span.
        const int64_t tx = Mod(static_cast<int64_t>(x) - tileX_, tileW_);
        const int64_t ty = Mod(y - tileY_, tileH_);
        p = tile_.data() + static_cast<size_t>(ty * tileW_ + tx) * static_cast<size_t>(bpp_);
        n = std::min({x1, e.right, x + static_cast<uint32_t>(tileW_ - tx)}) - x;
      }
      copy(row, bpp, x, p, n);
      x += n;
    }
  }

 private:
  static int64_t Mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

  // n pixels of the infill (its own bytes a pixel) into the frame from x on.
  void copy(uint8_t* row, int bpp, uint32_t x, const uint8_t* p, uint32_t n) const {
    if (bpp == 1 && bpp_ == 1) {
      std::memcpy(row + x, p, n);
    } else if (bpp == 1) {
      for (uint32_t i = 0; i < n; ++i) row[x + i] = p[i * 4];
    } else if (bpp_ == 1) {
      for (uint32_t i = 0; i < n; ++i) std::memset(row + (x + i) * 4, p[i], 3);
    } else {
      for (uint32_t i = 0; i < n; ++i) std::memcpy(row + (x + i) * 4, p + i * 4, 3);
    }
  }

  // Row y of the picture: the ends that differ from the tile are kept (on
  // the left, up to the last pixel of the left half that differs; on the
  // right, from the first of the right half that does).
  void keepRow(int64_t y, const uint8_t* pixels) {
    const size_t bpp = static_cast<size_t>(bpp_);
    Ends e{0, static_cast<uint32_t>(width_), ends_bytes_.size() / bpp};
    if (tile_.empty()) {
      e.right = 0;  // all of it kept
    } else {
      const std::vector<uint8_t>& want = tiledRow(Mod(y - tileY_, tileH_));
      const size_t half = static_cast<size_t>(width_ / 2) * bpp;
      size_t b = half;
      while (b > 0 && pixels[b - 1] == want[b - 1]) --b;
      e.left = static_cast<uint32_t>(b == 0 ? 0 : (b - 1) / bpp + 1);
      const size_t row = static_cast<size_t>(width_) * bpp;
      const size_t f = half + static_cast<size_t>(
                                  std::mismatch(pixels + half, pixels + row, want.data() + half).first -
                                  (pixels + half));
      e.right = static_cast<uint32_t>(f / bpp);
      if (e.right < e.left) e.right = e.left;
    }
    ends_bytes_.insert(ends_bytes_.end(), pixels, pixels + e.left * bpp);
    ends_bytes_.insert(ends_bytes_.end(), pixels + e.right * bpp, pixels + static_cast<size_t>(width_) * bpp);
    ends_.push_back(e);
  }

  // Columns [0, left) and [right, width) of a row are kept, from offset (in
  // pixels) in ends_bytes_; the rest is the tile.
  struct Ends {
    uint32_t left = 0, right = 0;
    size_t offset = 0;
  };

  // Row ty of the tile repeated across the picture's width, as it lies in
  // the picture's rows; made once for each row of the tile.
  const std::vector<uint8_t>& tiledRow(int64_t ty) {
    std::vector<uint8_t>& r = tiled_[static_cast<size_t>(ty)];
    if (!r.empty()) return r;
    const size_t bpp = static_cast<size_t>(bpp_);
    r.resize(static_cast<size_t>(width_) * bpp);
    const uint8_t* t = tile_.data() + static_cast<size_t>(ty * tileW_) * bpp;
    for (int64_t x = 0; x < width_; ++x) {
      std::memcpy(r.data() + static_cast<size_t>(x) * bpp, t + static_cast<size_t>(Mod(x - tileX_, tileW_)) * bpp,
                  bpp);
    }
    return r;
  }

  format::RGBA blank_;
  bool honeycomb_ = false;
  int64_t width_ = 0;
  int bpp_ = 4;
  int64_t tileW_ = 1, tileH_ = 1, tileX_ = 0, tileY_ = 0;
  std::vector<uint8_t> tile_;
  std::vector<Ends> ends_;
  std::vector<uint8_t> ends_bytes_;
  std::vector<std::vector<uint8_t>> tiled_;  // while the picture is read
};

// A layer taken in, waiting for the layers above it.
struct Held {
  int64_t layer = 0;
  bool present = false;  // false: its frame could not be had (the layer is faulty)
  bool fromFile = false;  // read back from the drawer's file, not handed over
  int64_t count = -1;     // its count in the streaks
};

class Run {
 public:
  Run(const Settings& s, Infill& control, const JobLink& job)
      : s_(s),
        control_(control),
        job_(job),
        shape_{s.width_px, s.height_px, s.outer_wall_px, dimming::Solid::Of(s.fill, s.blank)},
        buffers_(s.frames) {
    if (!buffers_) {
      // Two frames to write with: one being filled while the other is
      // encoded.
      buffers_ = img::FramePool::New(2);
      buffers_->SetLimit(2);
    }
  }

  void Process();

 private:
  bool stopped() const {
    return control_.Kill.load(std::memory_order_acquire) || (job_.Stopped && job_.Stopped());
  }

  // Waits for the frame of a layer: handed over, written as a file, beyond
  // the job's last layer, missing for good (the job has drawn everything
  // and it is not there), or the run is stopped.
  Frame waitFor(int64_t layer) const {
    const std::string path = FramePath(s_.folder, layer);
    auto there = [&] {
      if (control_.Frames.Has(layer)) return Frame::kHanded;
      if (Exists(path)) return Frame::kFile;
      return Frame::kMissing;
    };
    while (true) {
      if (const Frame f = there(); f != Frame::kMissing) return f;
      const int64_t last = control_.FinalLayers.load(std::memory_order_acquire);
      if (last >= 0) {
        if (layer > last) return Frame::kBeyond;
        // Handed over or written just before the job declared the end?
        return there();
      }
      if (stopped()) return Frame::kStopped;
      control_.Frames.WaitFor(layer, kPoll);
    }
  }

  // A frame file of the job's size, as a record, or the reason it cannot be
  // had.
  std::pair<LayerRecord, Error> readFile(int64_t layer) const {
    const std::string path = FramePath(s_.folder, layer);
    // Nothing larger than a frame of the job is decoded.
    auto [picture, err] = img::LoadPix(path, png::Limits{s_.width_px, s_.height_px});
    if (err) return {{}, std::move(err)};
    if (picture.Width != s_.width_px || picture.Height != s_.height_px) {
      return {{}, Error(path + " is " + std::to_string(picture.Width) + "x" +
                        std::to_string(picture.Height) + " pixels, the frames are " +
                        std::to_string(s_.width_px) + "x" + std::to_string(s_.height_px))};
    }
    img::RGBAView view = picture.View();
    view.Blank = {s_.blank.R, s_.blank.G, s_.blank.B};
    return {Capture(view, shape_), Error{}};
  }

  // A frame to write layer's frame in; lower layers are served first.
  img::Frame takeBuffer(int64_t layer, int bpp) {
    return buffers_->TakeInOrder(s_.width_px, s_.height_px, layer, &control_.Kill, bpp);
  }

  void faulty(int64_t layer) const {
    if (job_.Faulty) job_.Faulty(layer);
  }

  // Takes layer k in: its solid pixels go into the streaks, the rest is
  // kept for its own turn.
  Held takeIn(int64_t k, Frame f);
  // Writes a held layer out, hollowed unless it is a cap.
  void finish(const Held& h, bool cap);
  // Expands, hollows, corrects and writes one frame (on a saver).
  void write(int64_t layer, const LayerRecord& record, const SpanRows& hollow, img::Frame& frame);

  const Settings& s_;
  Infill& control_;
  const JobLink& job_;
  LayerShape shape_;
  std::unique_ptr<PatternFill> infill_;
  Streaks streaks_;
  std::shared_ptr<img::FramePool> buffers_;
  Savers savers_;
  uint8_t bottomCap_ = 0, topCap_ = 0;
};

Held Run::takeIn(int64_t k, Frame f) {
  Held h{k};
  std::optional<LayerRecord> record;
  Error err;
  if (f == Frame::kHanded) {
    std::tie(record, err) = control_.Frames.Take(k);
    if (!record && !err) err = Error("layer " + std::to_string(k) + " was not handed over");
  } else if (f == Frame::kFile) {
    auto [r, ferr] = readFile(k);
    if (!ferr) record = std::move(r);
    err = std::move(ferr);
    h.fromFile = true;
  } else {
    err = Error(FramePath(s_.folder, k) + " was not written");
  }
  if (err) {
    // The layer keeps whatever the drawer left; the job must not pass it as
    // hollowed and corrected. It breaks no run of solid layers: it is left
    // out, as if the model had no such layer.
    mlog::Add(kModule, mlog::kError, "Layer frame could not be read", k, err);
    faulty(k);
    return h;
  }
  h.present = true;
  // The layers written from now on ask about runs that began at the
  // earliest bottom-cap layers below the oldest layer still waiting, which
  // is at most top-cap layers below this one.
  h.count = streaks_.Add(record->frame.Solid(shape_.solid), streaks_.Added() - int64_t{topCap_} - int64_t{bottomCap_});
  control_.Frames.Keep(k, std::move(*record));
  return h;
}

void Run::finish(const Held& h, bool cap) {
  if (!h.present) return;
  auto [record, err] = control_.Frames.Take(h.layer);
  if (!record) {
    mlog::Add(kModule, mlog::kError, "Layer frame could not be read", h.layer,
              err ? err : Error("it was not kept"));
    faulty(h.layer);
    return;
  }
  SpanRows hollow;
  if (!cap) {
    // Solid in the bottom-cap layers directly below, and in the top-cap
    // layers directly above (the latest taken in): the run of solid layers
    // must reach back to the lower of the two starts.
    int64_t from = h.count - bottomCap_;
    if (topCap_ > 0) from = std::min(from, streaks_.Added() - topCap_);
    mlog::Add(kModule, mlog::kNotice, "Hatching layer", h.layer);
    hollow = streaks_.SolidSince(record->deep, from);
  }
  // A frame read back from its file is left as it is unless something
  // changes it.
  const bool corrected = (s_.mask != nullptr && !s_.mask->empty()) || s_.lens != nullptr;
  if (h.fromFile && hollow.Empty() && !corrected) {
    if (job_.Cured) {
      img::Frame frame = takeBuffer(h.layer, record->frame.BytesPerPixel());
      record->frame.Expand(frame.bytes(), frame.Drawn);
      frame.Drawn = record->frame.Drawn();
      img::CureMeter cure({s_.fill.R, s_.fill.G, s_.fill.B}, {s_.blank.R, s_.blank.G, s_.blank.B});
      img::RGBAView view = frame.View();
      view.Drawn = frame.Drawn;
      job_.Cured(h.layer, cure.Measure(view), view);
    }
    return;
  }
  // The frame to write it in first, then the slot, taken only now that
  // everything the layer needs is in: a step never holds a slot while it
  // waits (frames come back as layers end, and layers need slots to end).
  auto buffer = std::make_shared<img::Frame>(takeBuffer(h.layer, record->frame.BytesPerPixel()));
  balance::WorkerAdd();
  auto shared = std::make_shared<LayerRecord>(std::move(*record));
  auto spans = std::make_shared<SpanRows>(std::move(hollow));
  savers_.Start([this, layer = h.layer, shared, spans, buffer] {
    try {
      write(layer, *shared, *spans, *buffer);
      *buffer = img::Frame();  // back to the pool before the slot is freed
    } catch (const std::exception& e) {
      mlog::Add(kModule, mlog::kError, "Error saving layer", layer, e.what());
      faulty(layer);
    }
    balance::WorkerRemove();
  });
}

void Run::write(int64_t layer, const LayerRecord& record, const SpanRows& hollow, img::Frame& frame) {
  const int bpp = record.frame.BytesPerPixel();
  record.frame.Expand(frame.bytes(), frame.Drawn);
  frame.Drawn = record.frame.Drawn();
  const size_t stride = static_cast<size_t>(s_.width_px) * static_cast<size_t>(bpp);
  for (int64_t y = 0; y < hollow.Rows(); ++y) {
    uint8_t* row = frame.bytes().data() + static_cast<size_t>(y) * stride;
    for (const Span& sp : hollow.Row(y)) infill_->Fill(row, bpp, y, sp.x0, sp.x1);
  }
  img::CureMeter cure({s_.fill.R, s_.fill.G, s_.fill.B}, {s_.blank.R, s_.blank.G, s_.blank.B});
  if (const Error e = saveLayer(s_, layer, frame, &cure)) {
    mlog::Add(kModule, mlog::kError, "Error saving layer", layer, e);
    faulty(layer);
    return;
  }
  if (job_.Cured) {
    img::RGBAView view = frame.View();
    view.Drawn = frame.Drawn;
    job_.Cured(layer, cure.Complete() ? cure.Pixels() : cure.Measure(view), view);
  }
  // Changed only where the layer is not blank (no mask or lens moved or
  // shaded its blank), a grey frame goes back to the pool blank all over:
  // the next frame written in it, or drawn, clears nothing.
  if (bpp == 1 && (s_.mask == nullptr || s_.mask->empty()) && s_.lens == nullptr) {
    record.frame.Unexpand(frame.bytes());
    frame.Drawn = {};
  }
}

void Run::Process() {
  int64_t gap = s_.gap_px;
  // Only the honeycomb has cells and lines; hollowing uses neither.
  if (s_.type == 1 && s_.line_width_px <= 0) {
    mlog::Add(kModule, mlog::kWarning,
              "Honeycomb lines have no width: the inside of the part is left hollow");
  }
  if (gap < 20) {
    if (s_.type == 1) mlog::Add(kModule, mlog::kWarning, "Increase gap to 20 as minimum");
    gap = 20;
  }
  control_.Frames.Open(shape_, s_.window_bytes);
  // Workers hand frames over from now on (what they wrote before is read
  // from the files), until the run ends, however it ends: a frame handed to
  // a run that has ended would never be written.
  struct CloseStore {
    LayerStore& store;
    ~CloseStore() { store.Close(); }
  } closeStore{control_.Frames};
  mlog::Add(kModule, mlog::kWarning, "Generating infill structure");
  infill_ = std::make_unique<PatternFill>(s_, gap);
  mlog::Add(kModule, mlog::kWarning, "Infill structure generated");

  bottomCap_ = Cap(s_.bottom_cap);
  topCap_ = Cap(s_.top_cap);
  const int64_t first = std::max<int64_t>(1, s_.start_layer);
  // Layers taken in whose turn has not come: a layer's turn comes once the
  // top-cap layers above it are in.
  std::deque<Held> held;
  bool ended = false;  // every layer of the job has been taken in
  int64_t k = first;
  try {
    for (; !stopped(); ++k) {
      const Frame f = waitFor(k);
      if (f == Frame::kStopped) break;
      if (f == Frame::kBeyond) {
        ended = true;
        break;
      }
      held.push_back(takeIn(k, f));
      if (static_cast<int64_t>(held.size()) > topCap_) {
        finish(held.front(), held.front().layer <= bottomCap_);
        held.pop_front();
      }
    }
    // The last top-cap layers stay solid.
    if (ended && !stopped()) {
      while (!held.empty()) {
        finish(held.front(), true);
        held.pop_front();
      }
    }
  } catch (const std::exception& e) {
    // Out of memory, most likely. The layers taken in and not written, and
    // those handed over and not taken, would be missing from the output:
    // they fail the job. Workers write their own frames from now on.
    mlog::Add(kModule, mlog::kError, "Hatching stopped", k, e.what());
    control_.Frames.Close();
    faulty(k);
    for (const Held& h : held) faulty(h.layer);
    for (int64_t layer : control_.Frames.Layers()) faulty(layer);
  }
  savers_.Wait();
  mlog::Add(kModule, mlog::kDebug, "Layers kept", "peak MiB",
            static_cast<double>(control_.Frames.PeakBytes()) / (1 << 20), "written out",
            control_.Frames.Spilled());
}

}  // namespace

Error saveLayer(const Settings& s, int64_t layer, img::Frame& frame, img::RowReader* rows) {
  if (layer < 1) return Error("layer " + std::to_string(layer) + " has no frame");
  if (s.mask != nullptr && !s.mask->empty()) {
    if (!s.mask->Fits(s.width_px, s.height_px)) {
      return Error("the mask is " + std::to_string(s.mask->width_px()) + "x" +
                   std::to_string(s.mask->height_px()) + " pixels, the frames " +
                   std::to_string(s.width_px) + "x" + std::to_string(s.height_px));
    }
    // Black stays black under any mask; any other blank colour is masked
    // too, everywhere.
    if (s.blank.R != 0 || s.blank.G != 0 || s.blank.B != 0) frame.DrawnEverywhere();
    mask::Offset(frame.bytes(), s.width_px, s.height_px, frame.bytes_per_pixel(), *s.mask, frame.Drawn);
  }
  if (s.lens) {
    // Only the pixels that take light from the drawn part are worked out;
    // the frame's drawn part becomes theirs.
    img::PixelRect drawn = frame.Drawn;
    if (auto err = s.lens->ApplyFix(frame.Buffer(), s.width_px, s.height_px, frame.bytes_per_pixel(),
                                    {s.blank.R, s.blank.G, s.blank.B}, drawn)) {
      return err;
    }
    frame.Drawn = drawn;
  }
  img::RGBAView view = frame.View();
  view.Drawn = frame.Drawn;
  view.Blank = {s.blank.R, s.blank.G, s.blank.B};
  view.Reader = rows;
  auto [size, err] = img::SaveToPngFile(FramePath(s.folder, layer), view);
  return err;
}

void Process(const Settings& settings, Infill& control, const JobLink& job) {
  if (settings.type == 0) return;
  if (settings.type != 1 && settings.type != 2) {
    mlog::Add(kModule, mlog::kWarning, "Hatching type is not known, no hatching",
              static_cast<int>(settings.type));
    return;
  }
  if (settings.width_px <= 0 || settings.height_px <= 0) return;
  Run(settings, control, job).Process();
}

}  // namespace zorv::infill
