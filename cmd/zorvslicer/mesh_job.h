#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/hooks.h"
#include "zorvslicer/app.h"

namespace zorv::zorvslicer {

class ProgressLine;

// The frames the job may hold in memory at once: its memory budget (the
// options' MemoryMB, or the default for its frame size) in frames, at least
// 2. A budget too small for two frames is reported and two are kept.
size_t FramesInFlight(const format::Options& o);

// The job's parts as the command line runs them: the default parts, with
// each rendered
// layer reported to progress when given, and each saved frame file to
// frameWritten when given.
slicer::JobHooks CommandLineHooks(ProgressLine* progress, FrameSink frameWritten = {});

// Runs the slicing job with those parts, a progress line on the error
// stream when it is a terminal.
JobResult SliceJob(format::JobState& state, const PrepareOutput& prepare, const FrameSink& frameWritten);

}  // namespace zorv::zorvslicer
