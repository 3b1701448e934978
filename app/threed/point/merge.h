#pragma once

#include <utility>
#include <vector>

#include "threed/point/points.h"

namespace zorv::point {

// Joins open contours end to end wherever their ends meet on a 0.1 grid, so a
// broken layer reaches the drawer as a few long contours instead of many
// fragments. Nothing is closed and no segment is turned around; segments keep
// the triangle they came from. Returns the lists left after joining and the
// number of joins made. A single list is returned as it is.
std::pair<std::vector<Points>, int> MergeFaultyLoops(std::vector<Points> loops);

}  // namespace zorv::point
