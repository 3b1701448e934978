#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "threed/point/points.h"

namespace zorv::slice::testing {

// Keeps every contour handed to it, in order.
struct Recorder {
  struct Contour {
    point::Points points;
    bool filled = false;
  };
  std::vector<Contour> contours;

  void SegmentDraw(const point::Points& p, bool filled) { contours.push_back({p, filled}); }

  // Enclosed area of contour k, through every segment end in order, the way
  // a drawer closes it.
  double AreaOf(size_t k) const;
  // Solid area of the layer: filled contours add, holes subtract.
  double SolidArea() const;
};

// Log records kept in memory, newest last, that contain text.
std::vector<std::string> LogRecordsWith(std::string_view text);

}  // namespace zorv::slice::testing
