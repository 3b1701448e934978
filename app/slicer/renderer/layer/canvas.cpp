#include "slicer/renderer/layer/canvas.h"

#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <cmath>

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
    agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, colour);
    rasterizer.reset();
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
