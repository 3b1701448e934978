#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/renderer/img/image.h"

namespace zorv::distortion {

// Barrel-distortion correction of one job. A lens spreads the frame outward,
// more the farther from its centre; the correction moves every pixel's light
// toward the centre so the printed layer comes out straight. Where each
// output pixel takes its light from depends only on the frame size, the
// centre and the factor, so it is worked out once per job (Calc) and every
// frame of the job is resampled through it (ApplyFix). A table serves frames
// of the size it was built for only.
class Table {
 public:
  // The table for frames of width_px x height_px with the lens centre
  // (cx, cy) in pixels and the factor F (BarrelFactor; larger |F|, stronger
  // correction; F > 0 pulls each output pixel from an interpolated source,
  // F < 0 pushes each input pixel to its place). F = 0 means no correction:
  // no table and no error. A factor that is not a finite number, a frame
  // without pixels and a centre more than 2^31 pixels away are refused.
  static std::pair<std::shared_ptr<const Table>, Error> Calc(int64_t width_px, int64_t height_px,
                                                             int64_t cx, int64_t cy, double factor);

  // What the lens of a job keeps in memory, from its frames' size (and
  // bytes a pixel), centre and factor alone, before its table is made:
  // table, the bytes the table holds for the whole job; perCall, the bytes
  // each correction running at once holds beside its frame (a second frame
  // for a pushing lens, which a pulling one does without: its row, the
  // frame's bits or colour changes and the rows' cursors). Nothing for no
  // lens, or one Calc refuses.
  struct Memory {
    int64_t table = 0, perCall = 0;
  };
  static Memory MemoryFor(int64_t width_px, int64_t height_px, int64_t cx, int64_t cy,
                          double factor, int bytesPerPixel);
  // The bytes the table holds (as MemoryFor counts them).
  int64_t HeldBytes() const;

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  double Factor() const { return factor_; }
  std::pair<int64_t, int64_t> Centre() const { return {cx_, cy_}; }

  // Where output pixel (x, y) takes its light from, in pixels of the input
  // frame; (-1, -1) when that lies outside the frame.
  std::pair<double, double> Source(int64_t x, int64_t y) const;

  // Writes the corrected frame into out. Output pixels whose source lies
  // outside the frame are opaque black, and so are (with F < 0) pixels that
  // no input pixel reaches. Both buffers must hold width_px x height_px
  // pixels of the table's size; otherwise nothing is written and the error
  // names both sizes.
  Error ApplyFix(std::span<const uint8_t> in, std::span<uint8_t> out, int64_t width_px,
                 int64_t height_px) const;

  // Corrects an RGBA frame where it lies: the same pixels as the call above.
  Error ApplyFix(std::vector<uint8_t>& frame, int64_t width_px, int64_t height_px) const;

  // Corrects a frame of the table's size where it lies, grey (bytesPerPixel
  // 1, one byte standing for R = G = B) or RGBA (4). drawn says where the
  // frame may differ from the blank colour (R, G, B; every pixel outside it
  // is blank), and on return where the corrected frame may: only output
  // pixels that take light from there, and the opaque black of sources
  // outside the frame when blank is not black, are worked out; every other
  // pixel is blank before and after. The pixels are those of the call above.
  // With F > 0 the frame is rewritten row by row in an order in which no row
  // is overwritten before the last row that reads it, so no second frame is
  // needed; F < 0 (and a centre for which no such order exists) goes
  // through a second buffer of the table's, kept for the next call.
  Error ApplyFix(std::vector<uint8_t>& frame, int64_t width_px, int64_t height_px,
                 int bytesPerPixel, std::array<uint8_t, 3> blank, img::PixelRect& drawn) const;

 private:
  Table() = default;

  int64_t width_ = 0, height_ = 0;
  int64_t cx_ = 0, cy_ = 0;
  double factor_ = 0;
  double r_ = 0;  // the radius of the correction, sqrt((W^2 + H^2) / |F|)
  // k = atan(d) / d for every distance from the centre that occurs, indexed
  // by |dx| - dx0 and |dy| - dy0; the source of (x, y) is
  // (cx + dx * k, cy + dy * k). One quarter of a frame-sized table when the
  // centre is in the middle, instead of two doubles per pixel.
  int64_t dx0_ = 0, dy0_ = 0, kw_ = 0;
  std::vector<double> k_;

  // What a pulling table knows of each output row and column, worked out
  // once: the source rows (and columns) its pixels read with a weight above
  // zero (lo > hi when none), the span of output columns whose sources all
  // lie in the frame (empty when they do not make one span), and the bounds
  // of the output pixels whose source lies outside the frame.
  struct Span {
    int64_t lo, hi;
  };
  std::vector<Span> rowReads_, colReads_, rowInside_;
  img::PixelRect outside_;
  // Rows above split are rewritten from the top down, the rest from the
  // bottom up; inPlace_ when that order holds for every row.
  int64_t split_ = 0;
  bool inPlace_ = false;
  // k by the squared distance from the centre, interpolated between steps:
  // cheap and near enough to tell which pixels one run of output reads;
  // spare_ bounds how far its positions lie from the exact ones over the
  // whole frame (measured when the table is made), so a run taken from it
  // with that much to spare holds.
  // Each step of 2^nearShift_ in the squared distance holds k at its start
  // and the rise to the next step's.
  std::vector<double> nearK_;
  int nearShift_ = 0;
  double perStep_ = 0, spare_ = 0;

  // Works out, for a pulling lens, the spans, the stretches, the near k
  // and the order rows are rewritten in, scanning every output pixel once.
  void scanPull();
  struct PullScan;
  // nearK_ for distances up to (dx1, dy1) from the centre.
  void buildNearK(int64_t dx1, int64_t dy1);
  // Output row y, whose k by |dx| - dx0 is krow.
  void scanRow(int64_t y, const double* krow, PullScan& scan);
  // The stretches of row y, from the reach scanRow found.
  void boxStretches(int64_t y, const PullScan& scan);
  // split_ and inPlace_ from the rows' reads.
  void findRewriteOrder();

 public:
  // What the output pixels of one stretch of kStretch columns of a row read
  // (the taps that weigh something), relative to each pixel (x, y): columns
  // x + col .. x + col + cols, rows y + row .. y + row + rows. cols is
  // kPullEach when a pixel of the stretch reads outside the frame, the box
  // would reach past the frame's edge, or it is too wide: those are pulled
  // pixel by pixel.
  static constexpr int64_t kStretch = 48;

  // The near k as the row kernels read it (see nearK_).
  struct NearKs {
    const double* table;
    int shift;
    double perStep;
  };
  NearKs near() const { return {nearK_.data(), nearShift_, perStep_}; }
  static constexpr uint8_t kPullEach = 255;
  struct Stretch {
    int16_t col = 0, row = 0;
    uint8_t cols = kPullEach, rows = 0;
  };

 private:
  // The stretches of each row, row after row.
  std::vector<Stretch> stretches_;
  int64_t stretchesPerRow_ = 0;
  int64_t mostReads_ = 0;  // the most rows one row of output reads

  // The correction through a second buffer, every pixel.
  Error throughBuffer(std::vector<uint8_t>& frame, int bytesPerPixel) const;

  // Whether a frame of that size and bytes a pixel, held in bytes bytes,
  // is one this table corrects; the error names what does not fit.
  Error checkFrame(size_t bytes, int64_t width_px, int64_t height_px, int bytesPerPixel) const;
  // The output pixels that read the part in of the frame: the rows and the
  // columns whose reads meet it.
  img::PixelRect reachOf(img::PixelRect in) const;
  // Rewrites the rows and columns work of a frame where it lies (pulling
  // lens only), the frame differing from blank only inside in.
  void rewriteInPlace(uint8_t* data, int bytesPerPixel, img::PixelRect in,
                      img::PixelRect work) const;
  struct RowWriter;

  mutable std::mutex buffersMu_;
  mutable std::vector<std::vector<uint8_t>> buffers_;
  mutable size_t busy_ = 0, mostBusy_ = 0;  // calls running now, and at most so far
};

// Source position of output pixel (x, y) for the centre (cx, cy) and the
// radius r = sqrt((W^2 + H^2) / |F|): with d = |(x, y) - (cx, cy)| / r and
// k = atan(d) / d (1 at the centre), the point (cx + dx * k, cy + dy * k),
// which always lies closer to the centre.
std::pair<double, double> fromWhere(int64_t x, int64_t y, int64_t cx, int64_t cy, double r);

// The colour at a fractional position (x, y) of a frame, interpolated
// bilinearly between the four pixels around it: the fractions of x and y
// are taken in 256ths (rounded), so the four weights sum to exactly one, and
// each channel is rounded to nearest. A uniform area keeps its value: the
// correction moves light, it never dims it. Columns and rows past the
// frame's edge read the edge pixel; alpha is 255.
std::array<uint8_t, 4> getAAPix(std::span<const uint8_t> frame, int64_t width_px,
                                int64_t height_px, double x, double y);

}  // namespace zorv::distortion
