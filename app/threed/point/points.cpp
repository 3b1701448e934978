#include "threed/point/points.h"

#include <cstddef>
#include <utility>

#include "threed/point/distance.h"

namespace zorv::point {
namespace {

void Reverse(Point& p) {
  std::swap(p.X1, p.X2);
  std::swap(p.Y1, p.Y2);
}

}  // namespace

void Points::OrderLines() {
  if (size() < 2) return;
  Point& s0 = (*this)[0];
  const Point& s1 = (*this)[1];
  const double d1 = pointDistance2d(s0.X1, s0.Y1, s1.X1, s1.Y1);
  const double d2 = pointDistance2d(s0.X1, s0.Y1, s1.X2, s1.Y2);
  const double d3 = pointDistance2d(s0.X2, s0.Y2, s1.X1, s1.Y1);
  const double d4 = pointDistance2d(s0.X2, s0.Y2, s1.X2, s1.Y2);
  // The first end of segment 0 touching segment 1 means the segment points
  // backwards along the contour.
  if ((d1 <= d3 && d1 <= d4) || (d2 <= d3 && d2 <= d4)) Reverse(s0);

  for (size_t k = 1; k < size(); ++k) {
    const Point& prev = (*this)[k - 1];
    Point& cur = (*this)[k];
    if (!firstPointCloser(prev.X2, prev.Y2, cur.X1, cur.Y1, cur.X2, cur.Y2)) Reverse(cur);
  }
}

bool Points::InPolygon(float x, float y) const {
  bool inside = false;
  const std::size_t n = size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = (*this)[i].X1, yi = (*this)[i].Y1;
    const float xj = (*this)[j].X1, yj = (*this)[j].Y1;
    // The first condition keeps yj - yi away from zero in the division.
    if ((y < yj) != (y < yi) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace zorv::point
