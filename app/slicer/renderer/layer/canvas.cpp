#include "slicer/renderer/layer/canvas.h"

#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorv::layer {

struct Canvas::Impl {
  // Clipping in double precision keeps far-away vertices from overflowing the
  // rasterizer's fixed-point coordinates.
  using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

  agg::rendering_buffer buffer;
  agg::pixfmt_rgba32 rgbaPixels{buffer};
  agg::renderer_base<agg::pixfmt_rgba32> rgba{rgbaPixels};
  agg::pixfmt_gray8 greyPixels{buffer};
  agg::renderer_base<agg::pixfmt_gray8> grey{greyPixels};
  int bytesPerPixel = 4;
  Rasterizer rasterizer;
  agg::scanline_p8 scanline;
  agg::path_storage path;
  agg::rgba8 fill{0, 0, 0, 255};
  agg::rgba8 stroke{0, 0, 0, 255};
  double lineWidth = 0;
  bool bound = false;
  bool started = false;  // the path has a first vertex

  void Render(agg::filling_rule_e rule, const agg::rgba8& colour) {
    rasterizer.filling_rule(rule);
    if (bytesPerPixel == 1) {
      // Grey frames come only with grey colours: red is the value. AGG blends
      // a grey pixel by the same rule as each channel of an RGBA one, so the
      // byte equals what R, G and B would hold.
      RenderSolid(grey, agg::gray8(colour.r, colour.a), colour.r);
    } else {
      uint32_t word = 0;
      const uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};  // order_rgba
      std::memcpy(&word, bytes, 4);
      RenderSolid(rgba, colour, word);
    }
    rasterizer.reset();
  }

  // AGG's render_scanlines_aa_solid, with the runs of full cover in an opaque
  // colour (the inside of every solid: nearly all pixels drawn) stored as
  // whole pixels in one fill instead of pixel by pixel. AGG stores exactly
  // the colour there, so the pixels are the same.
  template <class Renderer, class Pixel>
  void RenderSolid(Renderer& renderer, const typename Renderer::color_type& colour, Pixel pixel) {
    if (!rasterizer.rewind_scanlines()) return;
    scanline.reset(rasterizer.min_x(), rasterizer.max_x());
    const bool opaque = colour.a == Renderer::color_type::base_mask;
    while (rasterizer.sweep_scanline(scanline)) {
      const int y = scanline.y();
      unsigned spans = scanline.num_spans();
      auto span = scanline.begin();
      for (;;) {
        const int x = span->x;
        if (span->len > 0) {
          renderer.blend_solid_hspan(x, y, static_cast<unsigned>(span->len), colour, span->covers);
        } else if (opaque && *span->covers == agg::cover_full) {
          fillRun(renderer, x, y, x - span->len - 1, pixel);
        } else {
          renderer.blend_hline(x, y, x - span->len - 1, colour, *span->covers);
        }
        if (--spans == 0) break;
        ++span;
      }
    }
  }

  // Pixels x1..x2 of row y set to pixel, clipped as renderer_base clips.
  template <class Renderer, class Pixel>
  void fillRun(const Renderer& renderer, int x1, int y, int x2, Pixel pixel) {
    if (y > renderer.ymax() || y < renderer.ymin()) return;
    x1 = std::max(x1, renderer.xmin());
    x2 = std::min(x2, renderer.xmax());
    if (x1 > x2) return;
    Pixel* row = reinterpret_cast<Pixel*>(buffer.row_ptr(y));
    std::fill_n(row + x1, x2 - x1 + 1, pixel);
  }

  void FillPath() {
    rasterizer.reset();
    rasterizer.add_path(path);
    Render(agg::fill_even_odd, fill);
  }

  void StrokePath() {
    agg::conv_stroke<agg::path_storage> outline(path);
    outline.width(lineWidth);
    outline.line_cap(agg::round_cap);
    outline.line_join(agg::round_join);
    rasterizer.reset();
    rasterizer.add_path(outline);
    // A stroke outline overlaps itself at joins; with the even-odd rule those
    // overlaps would come out as holes in the line.
    Render(agg::fill_non_zero, stroke);
  }
};

namespace {

agg::rgba8 ToAgg(format::RGBA c) { return agg::rgba8(c.R, c.G, c.B, c.A); }

}  // namespace

Canvas::Canvas() : impl_(std::make_unique<Impl>()) {}
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

void Canvas::Bind(std::span<uint8_t> pix, int64_t width, int64_t height, int bytesPerPixel) {
  Impl& d = *impl_;
  d.bytesPerPixel = bytesPerPixel == 1 ? 1 : 4;
  const size_t bpp = static_cast<size_t>(d.bytesPerPixel);
  const bool fits = width > 0 && height > 0 &&
                    pix.size() / bpp / static_cast<size_t>(width) >= static_cast<size_t>(height);
  if (!fits) {
    width = 0;
    height = 0;
  }
  d.buffer.attach(fits ? pix.data() : nullptr, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), static_cast<int>(width * d.bytesPerPixel));
  d.rgbaPixels.attach(d.buffer);
  d.rgba.attach(d.rgbaPixels);
  d.greyPixels.attach(d.buffer);
  d.grey.attach(d.greyPixels);
  d.rasterizer.reset();
  d.rasterizer.clip_box(0, 0, static_cast<double>(width), static_cast<double>(height));
  d.path.remove_all();
  d.started = false;
  d.bound = fits;
}

void Canvas::SetFillColor(format::RGBA colour) { impl_->fill = ToAgg(colour); }
void Canvas::SetStrokeColor(format::RGBA colour) { impl_->stroke = ToAgg(colour); }
void Canvas::SetLineWidth(double width) { impl_->lineWidth = width; }

void Canvas::MoveTo(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  impl_->path.move_to(x, y);
  impl_->started = true;
}

// When the path's first vertex was left out, the next good one starts it.
void Canvas::LineTo(double x, double y) {
  if (!impl_->started) return MoveTo(x, y);
  if (std::isfinite(x) && std::isfinite(y)) impl_->path.line_to(x, y);
}

void Canvas::Close() { impl_->path.close_polygon(); }

void Canvas::Fill() {
  Impl& d = *impl_;
  if (d.bound) d.FillPath();
  d.path.remove_all();
  d.started = false;
}

void Canvas::FillStroke() {
  Impl& d = *impl_;
  if (d.bound) {
    d.FillPath();
    if (d.lineWidth > 0) d.StrokePath();
  }
  d.path.remove_all();
  d.started = false;
}

}  // namespace zorv::layer
