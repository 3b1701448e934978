#pragma once

#include <utility>
#include <vector>

#include "threed/point/points.h"

namespace zorv::point {

// Joins open contours end to end wherever their ends meet on a 0.1 grid, so a
// broken layer reaches the drawer as a few long contours instead of many
// fragments. A list's ends are the first end of its first segment and the
// second end of its last, so lists should come oriented head to tail
// (Points::OrderLines); a list that has to run the other way for a join is
// turned as a whole, segments included, so joined lists stay head to tail.
// Nothing is closed; segments keep the triangle they came from. Returns the
// lists left after joining and the number of joins made. A single list is
// returned as it is.
std::pair<std::vector<Points>, int> MergeFaultyLoops(std::vector<Points> loops);

}  // namespace zorv::point
