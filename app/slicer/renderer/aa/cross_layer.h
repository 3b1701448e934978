#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/img/frame.h"

namespace zorv::aa {

// The solid pixels of one frame, one bit each, row after row (`words` 64-bit
// words a row; bit x % 64 of word x / 64 is column x).
struct SolidMap {
  int64_t width_px = 0, height_px = 0;
  size_t words = 0;
  std::vector<uint64_t> bits;
  // Every set bit lies in rows [row0, row1) and words [word0, word1) of its
  // row: the drawn part the map was read from. A large frame's part is often
  // a small share of it, and only that share is cleared and compared.
  int64_t row0 = 0, row1 = 0;
  size_t word0 = 0, word1 = 0;

  // Pixels outside `drawn` are taken as not solid without being read. A grey
  // frame (bytesPerPixel 1, grey colours) is solid where its byte is the
  // fill's value.
  // reuse, when given, is an earlier map whose memory the new map takes
  // over (mapped already, so no page is faulted in again; only its part
  // that held bits is cleared).
  static SolidMap Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                     dimming::Solid solid, img::PixelRect drawn, int bytesPerPixel,
                     SolidMap reuse);
  static SolidMap Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                     dimming::Solid solid, img::PixelRect drawn, int bytesPerPixel = 4);
  bool At(int64_t x, int64_t y) const {
    return (bits[static_cast<size_t>(y) * words + static_cast<size_t>(x / 64)] >> (x % 64)) & 1;
  }
};

// The first value of every ramp for a fill whose deciding byte is value:
// value / 6 * 5 (210 for 255).
inline uint8_t RampStart(uint8_t value) { return static_cast<uint8_t>(value / 6 * 5); }

// The comparison of a frame with the frame of the layer above: where the
// layer above reaches further out than this one (solid above, not solid
// here), this frame gets a short ramp of partial light outward from its own
// solid edge, so the step between layers is exposed gradually. Along each row
// (columns 1 to W-2 of rows 1 to H-2) a run of at least 3 such pixels gets a
// ramp from the solid pixel that ends it, or from the one before it, over the
// run and the pixel that ended it; down each column (rows 1 to H-2 of
// columns 1 to W-2) runs of at least 2 do. A ramp starts at `start`, each
// next pixel gets the last value / 3 * 2, and it stops below 50 (210, 140,
// 92, 60). R, G and B of a pixel are raised to the highest ramp over it,
// never lowered; alpha stays. `here` and `above` are the solid maps of this
// frame (as it was before any ramp) and of the frame above. A grey frame
// (bytesPerPixel 1) has its one byte raised.
void Compare(std::span<uint8_t> frame, const SolidMap& here, const SolidMap& above, uint8_t start,
             int bytesPerPixel = 4);

// The cross-layer step of one job. Each layer's worker hands its frame in
// (after the hard-edge step): the frame's solid pixels are kept for the
// layer below, the worker waits until the layer above has kept its own (or
// will never come), and the comparison raises this frame. The top layer
// waits for nothing. No wait outlives a stop request: a stopped job, a layer
// that fails (Release) or one that is never drawn frees its neighbour.
//
// Only the solid maps are shared between layers (an eighth of a byte a
// pixel), never the frames, so a frame stays its worker's alone and the layer
// below compares against the layer above as it was handed in.
class AntiAlias {
 public:
  // For `layers` layers of frames of the options' size; solid means the fill
  // colour. killKey is the job's stop request.
  AntiAlias(const format::JobState& job, int64_t layers);

  // Cross-layer smoothing of layer n (counted from 1). Returns once the
  // frame is done, or at once when the job is being stopped or n is outside
  // the job's layers.
  void Apply(int64_t layer, img::Frame& frame);

  // Layer n will not hand a frame in (it failed, or was never drawn): the
  // layer below stops waiting for it and is left without ramps.
  void Release(int64_t layer);

  // The layer below n is not to wait for n, which will be drawn only after
  // the layers below it have ended (a height band's first layer); n itself
  // is smoothed as usual.
  void Boundary(int64_t layer);

  // Solid maps still held (for tests: every map goes once both of its layers
  // are done with it).
  size_t Held() const;

 private:
  struct Slot {
    enum class State : uint8_t { kWaiting, kStored, kReleased } state = State::kWaiting;
    SolidMap map;
    // The map's two readers: the layer itself, and the layer below (for
    // which it is the layer above). It is freed once both are done.
    bool selfDone = false, belowDone = false;
    bool boundary = false;  // the layer below does not wait for this one
  };
  void freeIfDone(Slot& s);  // under mu_

  const int64_t width_, height_, layers_;
  const dimming::Solid solid_;
  const uint8_t start_;
  const std::atomic<bool>& killKey_;  // the job's stop request
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Slot> slots_;
  // Buffers of maps that are done with, for the next layers' maps: a fresh
  // one would be faulted in page by page for every layer.
  std::vector<SolidMap> spare_;
};

}  // namespace zorv::aa
