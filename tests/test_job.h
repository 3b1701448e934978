#pragma once

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"

namespace zorv::test {

// A job record together with the state of the job running it, for tests that
// build one stage at a time: it is the record where a stage takes the record,
// and its State where a stage takes the running job.
struct Job : format::Options {
  format::JobState State{*this};

  operator format::JobState&() { return State; }
};

}  // namespace zorv::test
