/*
 * Works out a closed contour's enclosed area with the shoelace formula and orders a layer's
 * contours by that area, largest first.
 */
#include "slicer/renderer/layer/polygon.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorv::layer {

float ContourArea(const std::vector<poly::Point>& points) {
  const size_t n = points.size();
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const poly::Point& prev = points[(i + n - 1) % n];
    const poly::Point& next = points[(i + 1) % n];
    // Each vertex's X times its neighbours' Y difference, indices wrapping; for the unit square
    // (0,0),(1,0),(1,1),(0,1) the sum is 2, so the area is 1.
    sum += points[i].X * (next.Y - prev.Y);
  }
  // The absolute value makes either winding direction give the same area; fewer than three
  // vertices give 0.
  return std::fabs(sum * 0.5f);
}

void Area::Swap(size_t i, size_t j) { std::swap(Polygon[i], Polygon[j]); }

void Area::Sort() {
  std::sort(Polygon.begin(), Polygon.end(),
            [](const layer::Polygon& a, const layer::Polygon& b) { return a.Area > b.Area; });
}

}  // namespace zorv::layer
