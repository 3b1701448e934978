#pragma once

#include "threed/tri/vertex.h"

namespace zorv::tri {

// An axis-aligned box in model space.
struct Box {
  Vertex Min;
  Vertex Max;

  // The extent on each axis.
  Vertex Size() const { return Max.Sub(Min); }
};

}  // namespace zorv::tri
