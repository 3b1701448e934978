#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "zorvslicer/app.h"

namespace zorv::zorvslicer {

// The frames the job may hold in memory at once: its memory budget (the
// options' MemoryMB, or the default for its frame size) in frames, at least
// 2. A budget too small for two frames is reported and two are kept.
size_t FramesInFlight(const format::Options& o);

// Runs the slicing job with the build's parts, as the command line decides
// around it: the engine holds at most FramesInFlight frames, each rendered
// layer is shown on a progress line on the error stream when it is a
// terminal, each saved frame file is told to frameWritten when given, and
// prepare (which must be given) makes the output's folder.
JobResult SliceJob(format::JobState& state, const PrepareOutput& prepare, const FrameSink& frameWritten);

}  // namespace zorv::zorvslicer
