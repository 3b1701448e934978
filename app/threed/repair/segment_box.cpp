#include "threed/repair/segment_box.h"

#include <cmath>

namespace zorv::repair {

Segment3 NewSegment3(tri::Vertex p, tri::Vertex q) {
  const tri::Vertex d = q.Sub(p);
  const float len = d.Length();
  return {p.Add(q).MulScalar(0.5f), d.MulScalar(1 / len), len / 2};
}

Box3 NewBox3(const bbox& b) {
  return {b.GetCenter(),
          {tri::Vertex{1, 0, 0}, tri::Vertex{0, 1, 0}, tri::Vertex{0, 0, 1}},
          {b.LengthX() / 2, b.LengthY() / 2, b.LengthZ() / 2}};
}

bool IntrSegment3Box3::Test() const {
  // Each test is written as "not within", so that a NaN (the direction of a
  // zero-length segment) separates instead of passing every comparison.
  const tri::Vertex w = segment.Center.Sub(box.Center);
  const tri::Vertex& D = segment.Direction;
  const float e = segment.Extent;
  const auto& A = box.Axis;
  const auto& a = box.Extent;

  float c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = std::fabs(D.Dot(A[i]));
    if (!(std::fabs(w.Dot(A[i])) <= e * c[i] + a[i])) return false;
  }
  const tri::Vertex n = D.Cross(w);
  if (!(std::fabs(n.Dot(A[0])) <= a[1] * c[2] + a[2] * c[1])) return false;
  if (!(std::fabs(n.Dot(A[1])) <= a[0] * c[2] + a[2] * c[0])) return false;
  if (!(std::fabs(n.Dot(A[2])) <= a[0] * c[1] + a[1] * c[0])) return false;
  return true;
}

}  // namespace zorv::repair
