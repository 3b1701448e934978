/*
 * Grows a box point by point from an inverted empty start, so the first point added sets every
 * bound; NewBbox builds a triangle's box that way.
 */
#include "threed/repair/bbox.h"

#include <limits>

namespace zorv::repair {

void bbox::Add(tri::Vertex p) {
  const tri::Vertex lo = tri::Vertex{MinX, MinY, MinZ}.Min(p);
  const tri::Vertex hi = tri::Vertex{MaxX, MaxY, MaxZ}.Max(p);
  MinX = lo.X, MinY = lo.Y, MinZ = lo.Z;
  MaxX = hi.X, MaxY = hi.Y, MaxZ = hi.Z;
}

// Midpoint per axis: MinX 2 and MaxX 6 give X 4. An empty box gives 0 on each axis, since max and
// -max cancel.
tri::Vertex bbox::GetCenter() const {
  return {(MinX + MaxX) * 0.5f, (MinY + MaxY) * 0.5f, (MinZ + MaxZ) * 0.5f};
}

bbox NewBboxEmpty() {
  constexpr float kMax = std::numeric_limits<float>::max();
  return {kMax, kMax, kMax, -kMax, -kMax, -kMax};
}

bbox NewBbox(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2) {
  bbox b = NewBboxEmpty();
  b.Add(p0);
  b.Add(p1);
  b.Add(p2);
  return b;
}

}  // namespace zorv::repair
