#pragma once

#include <cmath>
#include <cstdint>

#include "slicer/boundary/boundaries.h"
#include "threed/tri/vertex.h"

namespace zorv::mesh {

// Collects the bounds of the vertices a reader meets, to be applied to the
// job's box in one go. A vertex with a NaN or infinite coordinate is left
// out: it has no place on a plate, and one infinity in the box would make
// the layer count itself infinite.
class BoundsAccumulator {
 public:
  // Adds v; false (and counted) when v has a non-finite coordinate.
  bool Add(const tri::Vertex& v) {
    if (!(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z))) {
      ++invalid_;
      return false;
    }
    // The same two tests as Boundaries::Update, kept inline: this runs for
    // every vertex of the model.
    if (v.X < box_.Xmin) box_.Xmin = v.X;
    if (v.X > box_.Xmax) box_.Xmax = v.X;
    if (v.Y < box_.Ymin) box_.Ymin = v.Y;
    if (v.Y > box_.Ymax) box_.Ymax = v.Y;
    if (v.Z < box_.Zmin) box_.Zmin = v.Z;
    if (v.Z > box_.Zmax) box_.Zmax = v.Z;
    any_ = true;
    return true;
  }

  // Widens b by the vertices added so far (nothing when there were none).
  void ApplyTo(boundary::Boundaries& b) const {
    if (!any_) return;
    b.Update(box_.Xmin, box_.Ymin, box_.Zmin);
    b.Update(box_.Xmax, box_.Ymax, box_.Zmax);
  }

  uint64_t InvalidVertices() const { return invalid_; }

 private:
  boundary::Boundaries box_;
  bool any_ = false;
  uint64_t invalid_ = 0;
};

}  // namespace zorv::mesh
