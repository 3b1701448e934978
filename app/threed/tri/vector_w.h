#pragma once

#include "threed/tri/vertex.h"

namespace zorv::tri {

// A homogeneous position in clip space, single precision.
struct VectorW {
  float X = 0, Y = 0, Z = 0, W = 0;

  VectorW Add(VectorW b) const { return {X + b.X, Y + b.Y, Z + b.Z, W + b.W}; }
  VectorW Sub(VectorW b) const { return {X - b.X, Y - b.Y, Z - b.Z, W - b.W}; }
  VectorW MulScalar(float s) const { return {X * s, Y * s, Z * s, W * s}; }
  VectorW DivScalar(float s) const { return {X / s, Y / s, Z / s, W / s}; }
  float Dot(VectorW b) const { return X * b.X + Y * b.Y + Z * b.Z + W * b.W; }
  // Drops W without dividing by it.
  Vertex Vector() const { return {X, Y, Z}; }
  // True when X, Y or Z lies outside [-W, W]; the bounds themselves are inside.
  bool Outside() const { return X < -W || X > W || Y < -W || Y > W || Z < -W || Z > W; }
};

inline VectorW Vertex::VectorW() const { return {X, Y, Z, 1}; }

}  // namespace zorv::tri
