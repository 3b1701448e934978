#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

// How far a probe point sits off its segment, in millimetres.
constexpr float kProbeStep = 1e-4f;

float Step(float normal) { return normal > 0 ? kProbeStep : normal < 0 ? -kProbeStep : 0.0f; }

}  // namespace

std::pair<float, float> Tris::pointInside(const point::Point& p) const {
  const tri::Vertex n = Store.Normal(p.TriID);
  return {(p.X1 + p.X2) * 0.5f + Step(n.X), (p.Y1 + p.Y2) * 0.5f + Step(n.Y)};
}

bool Tris::isFilled(const point::Points& points) const {
  // Facet normals point out of the solid: a probe stepped along the normal
  // that lands outside the contour means the contour bounds solid material.
  int vote = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const auto [x, y] = pointInside(points[k]);
    vote += points.InPolygon(x, y) ? -1 : 1;
    if (k == 3 && (vote == 4 || vote == -4)) break;
  }
  // A tie counts as a hole.
  return vote > 0;
}

}  // namespace zorv::slice
