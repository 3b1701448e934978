#pragma once

#include "threed/tri/vertex.h"

namespace zorv::gl {

// (a*wa + b*wb + c*wc) * s per component, summed in that order.
inline tri::Vertex InterpolateVectors(tri::Vertex a, tri::Vertex b, tri::Vertex c, float wa,
                                      float wb, float wc, float s) {
  return a.MulScalar(wa).Add(b.MulScalar(wb)).Add(c.MulScalar(wc)).MulScalar(s);
}

// The face normal n of an already computed triangle normal, passed through
// the same weights and normalised again.
inline tri::Vertex InterpolateFaceNormal(tri::Vertex n, float w0, float w1, float w2, float s) {
  return InterpolateVectors(n, n, n, w0, w1, w2, s).Normalize();
}

// The shading normal of a fragment: the face normal of p0, p1, p2 (in that
// order), interpolated and normalised again. Shading is therefore flat per
// triangle; a triangle without area gives NaNs.
inline tri::Vertex InterpolateNormal(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2, float w0,
                                     float w1, float w2, float s) {
  return InterpolateFaceNormal(tri::NormalCalc(p0, p1, p2), w0, w1, w2, s);
}

}  // namespace zorv::gl
