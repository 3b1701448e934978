/*
 * Checks that contour vertices are finite and near the origin. Only contours that pass are allowed
 * to widen a model's bounding box.
 */
#include "slicer/format/contour/layer.h"

#include <cmath>

namespace zorv::contour {

bool Usable(std::span<const PointMM> points) {
  for (const PointMM& p : points) {
    // Written so that NaN fails too.
    if (!(std::fabs(p.X_mm) <= kMaxCoordinate_mm) || !(std::fabs(p.Y_mm) <= kMaxCoordinate_mm)) {
      return false;
    }
  }
  return true;
}

void Widen(boundary::Boundaries& box, const Layer& layer) {
  for (const ContourRef& c : layer.Contours) {
    const auto points = layer.PointsOf(c);
    if (!Usable(points)) continue;
    // Every vertex takes the layer's Z_mm, so a file that gives no heights widens Z only to 0.
    for (const PointMM& p : points) box.Update(p.X_mm, p.Y_mm, layer.Z_mm);
  }
}

}  // namespace zorv::contour
