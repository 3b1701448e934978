#pragma once

#include <array>

#include "threed/tri/vertex.h"

namespace zorv::repair {

// Vectors in double precision for the repair's geometric tests (hole
// normals, ray casts): single-precision products of model coordinates lose
// the sign of thin facets.
using D3 = std::array<double, 3>;

inline D3 ToD(const tri::Vertex& v) { return {v.X, v.Y, v.Z}; }
inline D3 Sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline D3 Cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace zorv::repair
