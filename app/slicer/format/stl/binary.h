#pragma once

#include "slicer/format/job_state.h"
#include "threed/tri/tris.h"

namespace zorv::stl {

// Binary STL after the format check (the first five bytes are consumed).
// Loads every complete facet the file holds into t, updating the bounds;
// with SplitProcessing > 0 only the facets touching [zFrom, zTo]. A facet
// count beyond what the file can hold never sizes anything: the load stops
// at the end of the data.
void LoadBinary(format::JobState& job, tri::Tris& t, float zFrom, float zTo);

// The bounds pass over a binary STL: checks that the file size matches the
// facet count, then widens the bounds by every facet.
void ScanBinary(format::JobState& job);

}  // namespace zorv::stl
