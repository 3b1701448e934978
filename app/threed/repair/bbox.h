#pragma once

#include "threed/tri/vertex.h"

namespace zorv::repair {

// An axis-aligned box over float32 corners. Bounds are widened in double
// precision with NaN-propagating minimum and maximum, so a NaN corner shows
// in the box instead of being skipped silently.
struct bbox {
  float MinX, MinY, MinZ, MaxX, MaxY, MaxZ;

  void Add(tri::Vertex p);
  tri::Vertex GetCenter() const;
  float LengthX() const { return MaxX - MinX; }
  float LengthY() const { return MaxY - MinY; }
  float LengthZ() const { return MaxZ - MinZ; }
  // Ends included on all three axes.
  bool IsInBox(tri::Vertex p) const {
    return MinX <= p.X && p.X <= MaxX && MinY <= p.Y && p.Y <= MaxY && MinZ <= p.Z &&
           p.Z <= MaxZ;
  }
};

// Minima at the largest finite float, maxima at its negative: the first
// point added sets all six bounds.
bbox NewBboxEmpty();
bbox NewBbox(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2);

}  // namespace zorv::repair
