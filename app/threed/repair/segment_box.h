#pragma once

#include <array>

#include "threed/repair/bbox.h"
#include "threed/tri/vertex.h"

namespace zorv::repair {

// A segment as centre, unit direction and half-length.
struct Segment3 {
  tri::Vertex Center;
  tri::Vertex Direction;
  float Extent = 0;
};

// An oriented box as centre, three unit axes and three half-extents.
struct Box3 {
  tri::Vertex Center;
  std::array<tri::Vertex, 3> Axis;
  std::array<float, 3> Extent{};
};

// The segment from p to q; a zero-length one gets NaN directions.
Segment3 NewSegment3(tri::Vertex p, tri::Vertex q);
// The axis-aligned box b with the coordinate axes.
Box3 NewBox3(const bbox& b);

struct IntrSegment3Box3 {
  Segment3 segment;
  Box3 box;

  // Separating-axis test: the three box axes, then the cross products of the
  // segment direction with them. A zero-length segment never intersects.
  bool Test() const;
};

}  // namespace zorv::repair
