#pragma once

namespace zorv::gl {

// Which winding, as seen on the picture, makes a triangle front-facing.
enum class Face : int {
  kClockwise = 1,
  kCounterClockwise = 2,  // the default
};

// Which faces are dropped before rasterizing.
enum class Cull : int {
  kNone = 1,
  kFront = 2,
  kBack = 3,  // the default
};

}  // namespace zorv::gl
