#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "slicer/format/job_state.h"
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
  // as blank without being read. The frame has bytesPerPixel bytes a pixel
  // (4 RGBA, 1 grey).
  static Squares Of(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                    int64_t res, format::RGBA fill, format::RGBA blank, img::PixelRect drawn,
                    int bytesPerPixel = 4);
};

// Measures a frame into Squares from its rows, as a frame encoder reads them
// (an img::RowReader): the rows of the part Begin names come once each, top to
// bottom; every pixel outside that part is blank. A frame is then measured
// while it is written, with no second pass over its memory. Complete says
// whether the rows came as promised; only then do the squares stand for the
// frame.
class SquareMeter final : public img::RowReader {
 public:
  SquareMeter(int64_t res, format::RGBA fill, format::RGBA blank);

  void Begin(int64_t width_px, int64_t height_px, img::PixelRect part,
             int bytesPerPixel) override;
  void Row(int64_t y, const uint8_t* row) override;

  // Begun, and every row of the part given once, in order.
  bool Complete() const;
  // Whether the squares stand for a frame of this size drawn in this part.
  bool Measured(int64_t width_px, int64_t height_px, img::PixelRect drawn) const;
  Squares Take();

 private:
  void begin(int64_t width_px, int64_t height_px, img::PixelRect part, int bytesPerPixel);
  void row(int64_t y, const uint8_t* row);
  void endBand();
  bool anyOpen() const;  // some square of the band may still be empty or full
  size_t index(int64_t c, int64_t r) const {
    return static_cast<size_t>(c) * static_cast<size_t>(q_.rows) + static_cast<size_t>(r);
  }

  const int64_t res_;
  const format::RGBA fill_, blank_;
  int64_t width_ = 0, height_ = 0;
  img::PixelRect part_;
  bool begun_ = false, inOrder_ = true;
  int64_t nextRow_ = 0;  // the row expected next
  Squares q_;
  // The squares the part touches, whole: columns c0_..c1_-1, bands r0_..r1_-1,
  // pixel columns x0_..x0_+span_-1.
  int64_t c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0, x0_ = 0, span_ = 0;
  bool solidKnown_ = false;  // fill and blank differ in some channel
  uint32_t blankMask_ = 0, blankValue_ = 0;
  int bytesPerPixel_ = 4;
  uint8_t blankByte_ = 0;  // the blank's value in the deciding channel
  std::vector<uint64_t> bits_;  // blank pixels of the row read last
  std::vector<uint64_t> allBlank_, anyBlank_;  // of the band's rows read
  int64_t band_ = -1;      // the band of the last row
  int64_t bandRows_ = 0;   // rows of it given
  bool bandOpen_ = false;  // some square of it may still be empty or full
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
  Guard(const format::JobState& job, int64_t layers);

  // meter, when not null, measured the frame as it was written; its squares
  // are used if it measured this very frame, else the frame is read.
  // The guard is a check, not part of the frame: a failure inside it (no
  // memory for the squares) is logged as a Warning "Validation failed", the
  // pairs of that layer stay unchecked and the overhang list incomplete, and
  // nothing escapes to fail the layer.
  void Validate(int64_t layer, img::Frame frame, SquareMeter* meter = nullptr) noexcept;
  SquareMeter NewMeter() const { return SquareMeter(res_, fill_, blank_); }

  // The layers that start an overhang, in increasing order.
  std::vector<int64_t> Faulty() const;
  // False once a validation failed: Faulty may then lack layers.
  bool Complete() const { return complete_.load(); }
  int64_t Res() const { return res_; }
  // Squares still held (for tests: each goes once both of its pairs are done).
  size_t Held() const;

 private:
  struct Slot {
    bool stored = false;
    Squares squares;
    bool lowerPairDone = false, upperPairDone = false;
  };
  void validate(int64_t layer, img::Frame frame, SquareMeter* meter);
  void failed(int64_t layer, const char* why) noexcept;
  void check(size_t lower);  // the pair (lower, lower + 1), both stored; under mu_
  void freeIfDone(Slot& s);

  const int64_t width_, height_, layers_, res_;
  const format::RGBA fill_, blank_;
  const std::atomic<bool>& killKey_;  // the job's stop request
  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  std::vector<int64_t> faulty_;
  bool sizeReported_ = false;
  std::atomic<bool> complete_{true};
};

}  // namespace zorv::guard
