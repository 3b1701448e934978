#pragma once

#include <cstdint>

#include "slicer/format/options.h"

namespace zorv::monitor {

// How a large mesh job is to be run when memory is short.
struct BandEstimate {
  int64_t Bands = 0;    // height bands to load and slice one after another; 0 = whole model
  uint8_t Hatching = 0; // hatching type to use (switched off when it does not fit)
};

// Estimates how many height bands the mesh of the job needs so that its
// frames, corrections and triangles fit into memTotalMB megabytes with
// `processors` workers running. Below 200 MB of known memory nothing is
// estimated (no bands).
BandEstimate MemUsageEst(const format::Options& options, int64_t memTotalMB, int64_t processors);

// The same with the process-wide memory figure and the machine's logical
// processors.
BandEstimate MemUsageEst(const format::Options& options);

}  // namespace zorv::monitor
