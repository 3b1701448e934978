#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "slicer/format/options.h"
#include "slicer/renderer/img/frame.h"

namespace zorv::guard {

// A frame seen as squares of res x res pixels tiled from the top-left corner
// (a partial strip at the right or bottom is not part of any square), each
// marked as having no solid pixel (Empty) or only solid pixels (Full).
struct Squares {
  int64_t columns = 0, rows = 0;
  std::vector<uint8_t> empty, full;  // one per square, column after column

  // Solid means "not the blank colour" in the channel where fill and blank
  // differ most (red for white on black). Pixels outside `drawn` are taken
  // as blank without being read.
  static Squares Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                    int64_t res, format::RGBA fill, format::RGBA blank, img::PixelRect drawn);
};

// Whether the upper frame starts an unsupported overhang over the lower one:
// some square is full in the upper frame and empty in the lower one.
bool overhangCheck(const Squares& lower, const Squares& upper);

// The side of the overhang square for a pixel size in micrometres: the whole
// pixels in 0.8 mm, at least 2 (XRes 50 gives 16, 35 gives 22).
int64_t SquareSide(double xres_um);

// The layer guard of a job: each layer's finished frame is measured into
// squares, and once both layers of a pair have come, the pair is checked;
// the upper layer of a pair with an overhang is recorded. Frames are not
// kept: Validate takes the frame and drops it (back to its pool) once its
// squares are measured, and no worker ever waits for another here. A layer
// that never comes (failed, stopped, below the first drawn) leaves its pairs
// unchecked.
class Guard {
 public:
  Guard(const format::Options& o, int64_t layers);

  void Validate(int64_t layer, img::Frame frame);

  // The layers that start an overhang, in increasing order.
  std::vector<int64_t> Faulty() const;
  int64_t Res() const { return res_; }
  // Squares still held (for tests: each goes once both of its pairs are done).
  size_t Held() const;

 private:
  struct Slot {
    bool stored = false;
    Squares squares;
    bool lowerPairDone = false, upperPairDone = false;
  };
  void check(size_t lower);  // the pair (lower, lower + 1), both stored; under mu_
  void freeIfDone(Slot& s);

  const int64_t width_, height_, layers_, res_;
  const format::RGBA fill_, blank_;
  const std::atomic<bool>& killKey_;
  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  std::vector<int64_t> faulty_;
  bool sizeReported_ = false;
};

}  // namespace zorv::guard
