#pragma once

#include <cstddef>
#include <vector>

#include "slicer/renderer/poly/point.h"

namespace zorv::layer {

// One closed contour in frame pixels. The closing edge from the last vertex
// back to the first is implied.
struct Polygon {
  std::vector<poly::Point> Points;
  bool Filled = false;  // true: solid, drawn in the fill colour; false: hole
  float Area = 0;       // enclosed square pixels, never negative; set when closed
};

// Enclosed area of a closed contour in square pixels, never negative.
float ContourArea(const std::vector<poly::Point>& points);

// A layer's contours. Sorted, the largest area comes first, so an enclosing
// outline is drawn before the holes and islands inside it.
struct Area {
  std::vector<layer::Polygon> Polygon;

  size_t Len() const { return Polygon.size(); }
  bool Less(size_t i, size_t j) const { return Polygon[i].Area > Polygon[j].Area; }
  void Swap(size_t i, size_t j);
  // Largest area first; contours of equal area come out in no defined order.
  void Sort();
};

}  // namespace zorv::layer
