#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::blackout {

// A small drawing canvas: a picture filled with a background colour on which
// thick anti-aliased lines are drawn in one pen colour (round caps and
// joins). The hatching task draws its honeycomb with it.
class Image {
 public:
  // A width_px x height_px picture filled with the background colour (all
  // four bytes), whose pen is the pen colour's R, G and B, opaque. A size
  // below one pixel gives an empty picture that ignores drawing.
  static Image NewColor(int64_t width_px, int64_t height_px, format::RGBA pen,
                        format::RGBA background);

  // Rows [y0, y0 + rows) of such a picture of width_px x height_px: lines
  // are clipped to the whole picture as on a full one, so its pixels are
  // those rows of the full picture, byte for byte, in a fraction of the
  // memory. Line draws only what reaches these rows.
  static Image NewBand(int64_t width_px, int64_t height_px, int64_t y0, int64_t rows,
                       format::RGBA pen, format::RGBA background);

  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  ~Image();

  // Strokes the line from (x1, y1) to (x2, y2) `width` pixels wide. A width
  // of 0 or less, or a coordinate that is not a finite number, draws nothing.
  void Line(double width, double x1, double y1, double x2, double y2);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  // The picture: RGBA bytes, rows from the top.
  const std::vector<uint8_t>& Pix() const { return pix_; }
  std::vector<uint8_t> TakePix() &&;

 private:
  Image();
  struct Canvas;
  int64_t width_ = 0, height_ = 0;
  int64_t y0_ = 0;  // the first row of the picture these pixels hold
  std::vector<uint8_t> pix_;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace zorv::blackout
