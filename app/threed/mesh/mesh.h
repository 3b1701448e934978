#pragma once

#include <functional>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "threed/tri/tris.h"

namespace zorv::mesh {

// The job's mesh: the running job and its record it is read for, and the
// triangle store it is read into. All belong to the job; the mesh is their
// meeting point for the readers and the render engine.
struct Mesh {
  format::JobState& Job;
  format::Options& Options;  // Job.Record
  tri::Tris Tris;

  explicit Mesh(format::JobState& job) : Job(job), Options(job.Record) {}
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // A reader's load pass: loads the height band [zFrom, zTo] ((0, 0) is the
  // whole model) and returns the store.
  using ParseFunc = std::function<tri::Tris*(float zFrom, float zTo)>;

  // Loads the whole model outside a slicing job: opens the job's input,
  // runs parse over it and closes it. Only the open can fail here; the
  // reader reports its own problems.
  Error ParseFile(const ParseFunc& parse);
};

}  // namespace zorv::mesh
