#pragma once

#include <memory>

#include "slicer/boundary/boundaries.h"
#include "threed/tri/tris.h"
#include "threed/tri/vertex.h"

namespace zorv::preview::testing {

// A mesh loaded the way the readers load one (Allocate, AddTri, Finalized,
// then the height sort) with its bounding box.
struct Model {
  tri::Tris Store;
  std::shared_ptr<boundary::Boundaries> Bounds;
};

// An axis-aligned box of 12 triangles, wound counter-clockwise seen from
// outside; `copies` times over at the same place (a small store that takes
// long to draw: every copy covers the picture again).
Model Box(tri::Vertex min, tri::Vertex max, int copies = 1);

// A torus around the Z axis through `centre`: ring radius R, tube radius r,
// `around` steps along the ring and `tube` steps around the tube, two
// triangles per step pair, wound counter-clockwise seen from outside.
Model Torus(float R, float r, int around, int tube, tri::Vertex centre = {});

// One triangle, in the order given.
Model Triangle(tri::Vertex a, tri::Vertex b, tri::Vertex c);

}  // namespace zorv::preview::testing
