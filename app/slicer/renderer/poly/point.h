#pragma once

namespace zorv::poly {

// One contour vertex in frame pixels: X to the right, Y downwards from the
// top-left corner of the frame.
struct Point {
  float X = 0;
  float Y = 0;

  bool operator==(const Point&) const = default;
};

}  // namespace zorv::poly
