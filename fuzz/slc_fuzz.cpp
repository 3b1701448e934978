// Fuzzes the SLC reader's parsing of contour data and the placing of its
// layers on a frame. Whatever the bytes, reading must end (at the end
// marker, at the end of the data or at a refused count), two passes must
// agree, and every contour must lie inside its layer's vertices.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "slicer/format/contour/draw.h"
#include "slicer/format/slc/parse.h"
#include "slicer/renderer/layer/layer_drawer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  format::BufferedReader first;
  first.ResetMemory(bytes);
  const slc::Summary summary = slc::Scan(first);

  format::Options o;
  format::JobState job(o);
  o.XPixelSize = o.YPixelSize = 0.05;
  o.PWidth = o.PHeight = 64;
  o.XOffset = 32;
  o.YOffset = 32;
  format::BufferedReader second;
  second.ResetMemory(bytes);
  slc::Parser p(second);
  int64_t layers = 0, vertices = 0;
  if (p.SkipHeader() != summary.Header) std::abort();
  if (summary.Header) {
    contour::Layer l;
    slc::Status st;
    while ((st = p.Next(l)) == slc::Status::kLayer) {
      ++layers;
      vertices += static_cast<int64_t>(l.Points.size());
      size_t drawable = 0;
      for (const contour::ContourRef& c : l.Contours) {
        if (c.Count == 0 || c.First + c.Count > l.Points.size()) std::abort();
        drawable += c.Count;
      }
      if (drawable != l.Points.size()) std::abort();
      layer::LayerDrawer d(job, l.Number);
      const contour::DrawReport r =
          contour::DrawLayer(l, d, contour::YAxis::kUp, contour::Fill::kByWinding);
      if (r.Drawn + r.Unusable + r.Degenerate != static_cast<int64_t>(l.Contours.size())) std::abort();
      if (d.Areas.Polygon.size() != static_cast<size_t>(r.Drawn)) std::abort();
    }
    if (st != summary.End) std::abort();
  }
  if (layers != summary.Layers || vertices != summary.Vertices) std::abort();
  if (p.Offset() > size) std::abort();
  return 0;
}
