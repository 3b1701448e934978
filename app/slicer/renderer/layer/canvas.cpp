#include "slicer/renderer/layer/canvas.h"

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
#include <cstdint>
#include <cstring>

namespace zorv::layer {

struct Canvas::Impl {
  using PixFmt = agg::pixfmt_rgba32;
  using Renderer = agg::renderer_base<PixFmt>;
  // Clipping in double precision keeps far-away vertices from overflowing the
  // rasterizer's fixed-point coordinates.
  using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

  agg::rendering_buffer buffer;
  PixFmt pixfmt{buffer};
  Renderer renderer{pixfmt};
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
    RenderSolid(colour);
    rasterizer.reset();
  }

  // AGG's render_scanlines_aa_solid, with the runs of full cover in an opaque
  // colour (the inside of every solid: nearly all pixels drawn) stored as
  // 32-bit words in one fill instead of pixel by pixel. AGG stores exactly
  // the colour there, so the pixels are the same.
  void RenderSolid(const agg::rgba8& colour) {
    if (!rasterizer.rewind_scanlines()) return;
    scanline.reset(rasterizer.min_x(), rasterizer.max_x());
    uint32_t word = 0;
    const uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};  // order_rgba
    std::memcpy(&word, bytes, 4);
    const bool opaque = colour.is_opaque();
    while (rasterizer.sweep_scanline(scanline)) {
      const int y = scanline.y();
      unsigned spans = scanline.num_spans();
      auto span = scanline.begin();
      for (;;) {
        const int x = span->x;
        if (span->len > 0) {
          renderer.blend_solid_hspan(x, y, static_cast<unsigned>(span->len), colour, span->covers);
        } else if (opaque && *span->covers == agg::cover_full) {
          fillRun(x, y, x - span->len - 1, word);
        } else {
          renderer.blend_hline(x, y, x - span->len - 1, colour, *span->covers);
        }
        if (--spans == 0) break;
        ++span;
      }
    }
  }

  // Pixels x1..x2 of row y set to word, clipped as renderer_base clips.
  void fillRun(int x1, int y, int x2, uint32_t word) {
    if (y > renderer.ymax() || y < renderer.ymin()) return;
    x1 = std::max(x1, renderer.xmin());
    x2 = std::min(x2, renderer.xmax());
    if (x1 > x2) return;
    uint32_t* row = reinterpret_cast<uint32_t*>(buffer.row_ptr(y));
    std::fill_n(row + x1, x2 - x1 + 1, word);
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

void Canvas::Bind(std::span<uint8_t> pix, int64_t width, int64_t height) {
  Impl& d = *impl_;
  const bool fits = width > 0 && height > 0 &&
                    pix.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!fits) {
    width = 0;
    height = 0;
  }
  d.buffer.attach(fits ? pix.data() : nullptr, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), static_cast<int>(width * 4));
  d.pixfmt.attach(d.buffer);
  d.renderer.attach(d.pixfmt);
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
