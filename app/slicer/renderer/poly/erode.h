#pragma once

#include <span>
#include <vector>

#include "slicer/renderer/poly/point.h"

namespace zorv::poly {

// Offsets one closed contour by delta pixels: outward when grow is true,
// inward when it is false, whatever the winding of the points. Corners are
// mitred (limit 2). Returns the resulting contours: none when the contour
// vanishes, one or two normally. When the offset splits the contour into three
// or more parts the contour is returned alone and unchanged, because the
// pieces of a thin shape usually lose more detail than the offset gains.
std::vector<std::vector<Point>> ErodeOffset(std::span<const Point> points, bool grow,
                                            double delta);

}  // namespace zorv::poly
