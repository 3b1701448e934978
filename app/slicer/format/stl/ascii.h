#pragma once

#include "slicer/format/job_state.h"
#include "threed/tri/tris.h"

namespace zorv::stl {

// ASCII STL after the format check: "outer" lines start facets, "vertex"
// lines of exactly four fields give corners; the third and every later
// corner of a facet store a triangle with the first two.
void LoadASCII(format::JobState& job, tri::Tris& t);

// The bounds pass over an ASCII STL: every vertex line widens the bounds.
void ScanASCII(format::JobState& job);

}  // namespace zorv::stl
