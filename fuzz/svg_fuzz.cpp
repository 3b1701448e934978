// Fuzzes the SVG reader's streaming parse of a layered document. The first
// byte picks how the rest is cut into buffers: however it is cut, the
// document must give the same layers and contours, or fail the same way, and
// every contour must lie inside its layer's vertices.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "slicer/format/contour/draw.h"
#include "slicer/format/svg/parse.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace {

struct Outcome {
  bool failed = false;
  int64_t layers = 0, contours = 0, broken = 0, points = 0;
};

Outcome Run(std::span<const char> doc, size_t chunk) {
  using namespace zorv;
  format::Options o;
  format::JobState job(o);
  o.XPixelSize = o.YPixelSize = 0.05;
  o.PWidth = o.PHeight = 64;
  Outcome out;
  svg::ParseLimits limits;
  limits.Chunk = chunk;
  limits.MaxMarkup = 1 << 20;
  const svg::ParseResult r = svg::ParseLayers(
      svg::MemorySource(doc),
      [&](const contour::Layer& l) {
        if (l.Number != out.layers + 1) std::abort();
        ++out.layers;
        out.broken += l.Broken;
        out.points += static_cast<int64_t>(l.Points.size());
        for (const contour::ContourRef& c : l.Contours) {
          if (c.Count == 0 || c.First + c.Count > l.Points.size()) std::abort();
        }
        out.contours += static_cast<int64_t>(l.Contours.size());
        layer::LayerDrawer d(job, l.Number);
        const contour::DrawReport rep =
            contour::DrawLayer(l, d, contour::YAxis::kDown, contour::Fill::kAsGiven);
        if (rep.Drawn + rep.Unusable + rep.Degenerate != static_cast<int64_t>(l.Contours.size())) {
          std::abort();
        }
        return true;
      },
      limits);
  out.failed = static_cast<bool>(r.Err);
  if (r.Layers != out.layers || r.BytesRead > doc.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const char> doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = Run(doc, 1 << 16);
  const Outcome cut = Run(doc, 1 + data[0] % 61);
  if (whole.failed != cut.failed) std::abort();
  if (!whole.failed && (whole.layers != cut.layers || whole.contours != cut.contours ||
                        whole.broken != cut.broken || whole.points != cut.points)) {
    std::abort();
  }
  return 0;
}
