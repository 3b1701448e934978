#pragma once

#include "threed/tri/matrix.h"

namespace zorv::gl {

// Maps normalised device coordinates to pixels of a width x height picture:
// (x, y, z) -> ((x + 1) * w/2, (1 - y) * h/2, (z + 1) / 2). Y grows downwards
// and depth lies in 0..1.
tri::Matrix Screen(int width, int height);

}  // namespace zorv::gl
