#include "slicer/format/contour/draw.h"

#include <cmath>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::contour {
namespace {

bool Fits(float v) { return std::fabs(v) < kMaxPixel; }  // false for NaN too

}  // namespace

DrawReport DrawLayer(const Layer& l, layer::LayerDrawer& d, YAxis axis, Fill fill) {
  const format::Options& o = d.Opts;
  const float xps = static_cast<float>(o.XPixelSize);
  const float yps = static_cast<float>(o.YPixelSize);
  DrawReport report;
  std::vector<poly::Point> px;
  for (const ContourRef& c : l.Contours) {
    // The whole contour is placed and checked before the drawer sees any of
    // it: a vertex the drawer has taken already widens the layer's bounds.
    px.clear();
    bool fits = Usable(l.PointsOf(c));
    for (const PointMM& p : l.PointsOf(c)) {
      if (!fits) break;
      const float x = p.X_mm / xps + o.XOffset;
      const float y = axis == YAxis::kUp ? o.YOffset - p.Y_mm / yps : p.Y_mm / yps + o.YOffset;
      fits = Fits(x) && Fits(y);
      // Repeats of the previous vertex carry no edge.
      if (px.empty() || px.back().X != x || px.back().Y != y) px.push_back({x, y});
    }
    if (!fits) {
      ++report.Unusable;
      continue;
    }
    if (px.size() > 1 && px.back() == px.front()) px.pop_back();
    if (px.size() < 3) {
      ++report.Degenerate;
      continue;
    }
    for (const poly::Point& p : px) {
      d.AddPoint(p.X, p.Y);
      if (fill == Fill::kByWinding) d.Angel.AddPoint(p.X, p.Y);
    }
    bool filled = c.Filled;
    if (fill == Fill::kByWinding) {
      const auto [fx, fy] = d.FirstPoint();
      filled = d.Angel.IsClockwise(fx, fy);
    }
    d.CloseArea(filled);
    ++report.Drawn;
  }
  return report;
}

}  // namespace zorv::contour
