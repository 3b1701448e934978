/*
 * Plane distances in double precision, and a nearness test where an exact match decides before any
 * distance is computed.
 */
#include "threed/point/distance.h"

#include <cmath>

namespace zorv::point {

double pointDistance2d(float x1, float y1, float x2, float y2) {
  if (x1 == x2 && y1 == y2) return 0;
  // Widening each coordinate before subtracting keeps the difference from being rounded to float.
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  return std::sqrt(dx * dx + dy * dy);
}

bool firstPointCloser(float px, float py, float ax, float ay, float bx, float by) {
  if (px == ax && py == ay) return true;
  if (px == bx && py == by) return false;
  return pointDistance2d(px, py, ax, ay) < pointDistance2d(px, py, bx, by);
}

}  // namespace zorv::point
