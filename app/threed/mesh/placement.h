#pragma once

#include "slicer/boundary/boundaries.h"
#include "slicer/format/placement.h"
#include "threed/tri/tris.h"

namespace zorv::mesh {

// Scales and turns a loaded, finalised store as p says, about the centre of
// box (the store's bounds as loaded), then moves it up or down so that its
// lowest point is at height 0. Every stored triangle again starts at its
// lowest corner, its winding kept. box becomes the bounds of the placed
// vertices. A placement that changes nothing leaves store and box alone.
void Place(const format::Placement& p, tri::Tris& store, boundary::Boundaries& box);

}  // namespace zorv::mesh
