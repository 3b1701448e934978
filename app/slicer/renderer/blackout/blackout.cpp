/*
 * Draws thick anti-aliased lines with AGG into an RGBA buffer that may hold only a horizontal band
 * of a taller picture. BandRows presents the band to AGG as a full-height buffer by shifting row
 * pointers by the band's first row. The renderer's clip box keeps writes inside the band, while
 * the rasterizer clips to the whole picture, so a band's bytes match the same rows of a full
 * picture. NewBand fills the background and wires the canvas, Line strokes into it, and TakePix
 * hands the bytes out.
 */
#include "slicer/renderer/blackout/blackout.h"

#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorv::blackout {

namespace {

// The rows of a picture, of which only the rows [y0, y0 + rows) are held:
// a full picture's rendering buffer to the drawing, which writes only inside
// the held rows (the renderer's clip box).
class BandRows {
 public:
  using row_data = agg::rendering_buffer::row_data;

  void attach(agg::int8u* band, unsigned width, unsigned height, int y0, int stride) {
    band_ = band, width_ = width, height_ = height, y0_ = y0, stride_ = stride;
  }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  int stride() const { return stride_; }
  agg::int8u* row_ptr(int, int y, unsigned) { return row_ptr(y); }
  // Picture row y maps to band row y - y0: with y0 = 100, row 103 starts 3 strides in. Rows
  // outside the band are never asked for, because of the renderer's clip box.
  agg::int8u* row_ptr(int y) { return band_ + static_cast<ptrdiff_t>(y - y0_) * stride_; }
  const agg::int8u* row_ptr(int y) const { return band_ + static_cast<ptrdiff_t>(y - y0_) * stride_; }
  row_data row(int y) const { return row_data(0, static_cast<int>(width_) - 1, row_ptr(y)); }

 private:
  agg::int8u* band_ = nullptr;
  unsigned width_ = 0, height_ = 0;
  int y0_ = 0;
  int stride_ = 0;
};

using BandPixels = agg::pixfmt_alpha_blend_rgba<agg::blender_rgba32, BandRows>;

}  // namespace

// The pixel format refers to the buffer and the renderer to the pixel format. Keeping them behind
// a pointer lets an Image move without the canvas moving.
struct Image::Canvas {
  BandRows buffer;
  BandPixels pixfmt{buffer};
  agg::renderer_base<BandPixels> renderer{pixfmt};
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> rasterizer;
  agg::scanline_p8 scanline;
  agg::rgba8 pen;
};

Image::Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

Image Image::NewColor(int64_t width_px, int64_t height_px, format::RGBA pen,
                      format::RGBA background) {
  return NewBand(width_px, height_px, 0, height_px, pen, background);
}

Image Image::NewBand(int64_t width_px, int64_t height_px, int64_t y0, int64_t rows,
                     format::RGBA pen, format::RGBA background) {
  Image im;
  if (width_px <= 0 || height_px <= 0) return im;
  // Height 100, y0 90 and rows 50 clamp to 10 rows. A y0 at or past the height leaves no rows and
  // an empty image.
  y0 = std::clamp<int64_t>(y0, 0, height_px);
  rows = std::clamp<int64_t>(rows, 0, height_px - y0);
  if (rows <= 0) return im;
  im.width_ = width_px;
  im.height_ = rows;
  im.y0_ = y0;
  const size_t pixels = static_cast<size_t>(width_px) * static_cast<size_t>(rows);
  im.pix_.resize(pixels * 4);
  const uint8_t bytes[4] = {background.R, background.G, background.B, background.A};
  // The background goes into one word in R, G, B, A byte order and is copied to every pixel.
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(im.pix_.data() + i * 4, &word, 4);

  im.canvas_ = std::make_unique<Canvas>();
  Canvas& c = *im.canvas_;
  // AGG is given the full picture height and a stride of four bytes per pixel.
  c.buffer.attach(im.pix_.data(), static_cast<unsigned>(width_px),
                  static_cast<unsigned>(height_px), static_cast<int>(y0), static_cast<int>(width_px * 4));
  c.pixfmt.attach(c.buffer);
  c.renderer.attach(c.pixfmt);
  // Spans are written only into the rows held; lines are clipped to the
  // whole picture.
  c.renderer.clip_box(0, static_cast<int>(y0), static_cast<int>(width_px) - 1,
                      static_cast<int>(y0 + rows) - 1);
  c.rasterizer.clip_box(0, 0, static_cast<double>(width_px), static_cast<double>(height_px));
  // The pen is always opaque; the background keeps its own alpha.
  c.pen = agg::rgba8(pen.R, pen.G, pen.B, 255);
  return im;
}

void Image::Line(double width, double x1, double y1, double x2, double y2) {
  if (!canvas_ || !(width > 0)) return;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  // A line that cannot reach the rows held (its caps, and the pixel its
  // edge shades, included) leaves them as they are.
  const double reach = width / 2 + 2;
  // A 6-pixel line reaches 5 rows past its ends, so for a band starting at row 100 a line with
  // both ends above row 95 is skipped.
  if (std::max(y1, y2) + reach < static_cast<double>(y0_) ||
      std::min(y1, y2) - reach > static_cast<double>(y0_ + height_)) {
    return;
  }
  Canvas& c = *canvas_;
  agg::path_storage path;
  path.move_to(x1, y1);
  path.line_to(x2, y2);
  agg::conv_stroke<agg::path_storage> stroke(path);
  stroke.width(width);
  stroke.line_cap(agg::round_cap);
  stroke.line_join(agg::round_join);
  // Reset drops the previous line's outline. The non-zero rule keeps overlapping parts of a
  // stroke's outline from cancelling.
  c.rasterizer.reset();
  c.rasterizer.filling_rule(agg::fill_non_zero);
  c.rasterizer.add_path(stroke);
  agg::render_scanlines_aa_solid(c.rasterizer, c.scanline, c.renderer, c.pen);
}

std::vector<uint8_t> Image::TakePix() && {
  // The canvas goes before the pixels move out, and a later Line then draws nothing.
  canvas_.reset();
  width_ = height_ = 0;
  return std::move(pix_);
}

}  // namespace zorv::blackout
