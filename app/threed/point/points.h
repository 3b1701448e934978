#pragma once

#include <vector>

#include "threed/point/point.h"

namespace zorv::point {

// A contour as cut from a chain of triangles: one segment per triangle, in
// chain order. It is a plain list, so it can be handed to anything that takes
// a range of segments.
struct Points : std::vector<Point> {
  using std::vector<Point>::vector;

  // Turns segments around, in place, so that each starts where the previous
  // one ends; the order of the segments is kept. The first segment is turned
  // when its first end lies at least as close to the second segment as its
  // second end does.
  void OrderLines();

  // Even-odd test of (x, y) against the polygon through the first ends of the
  // segments, closed from the last back to the first. A point exactly on an
  // edge may fall either way.
  bool InPolygon(float x, float y) const;
};

}  // namespace zorv::point
