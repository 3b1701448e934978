#pragma once

#include <cstdint>

namespace zorv::point {

// One segment cut from a triangle of the height-sorted store: two ends in
// model millimetres and the index of the triangle it came from.
struct Point {
  float X1 = 0, Y1 = 0;
  float X2 = 0, Y2 = 0;
  uint32_t TriID = 0;
};

}  // namespace zorv::point
