#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"

namespace zorv::zorvslicer {

// Exit statuses of a run.
inline constexpr int kExitOK = 0;          // sliced and packed, or help/version shown
inline constexpr int kExitFailed = 1;      // the job failed or its output was not written
inline constexpr int kExitUsage = 2;       // unknown option, or a value that cannot be used

// What a finished slicing job reports to the command line.
struct JobResult {
  bool Ok = false;
  int64_t Layers = 0;
  std::string Failure;  // why it failed, in a few words; may be empty
};

// Creates the frame folder once the job knows its input is usable; the job
// calls it before it writes anything there.
using PrepareOutput = std::function<Error()>;

// Told the path of each frame file the job has finished writing, from the
// job's worker threads; the archive takes frames from it while the job runs.
// Empty when nobody listens.
using FrameSink = std::function<void(const std::string& path)>;

// What a run calls out to: the slicing job and the mesh repair. This class
// is the build's own, each a plain call; a test derives from it to run the
// command around a job that writes frames of its own.
class RunParts {
 public:
  virtual ~RunParts() = default;
  // Runs the slicing job (SliceJob).
  virtual JobResult Job(format::JobState& state, const PrepareOutput& prepare,
                        const FrameSink& frameWritten) const;
  // Repairs a mesh file in place; returns the exit status.
  virtual int Repair(const std::string& file) const;

  // How long an interrupted run may take to wind down before it is ended.
  std::chrono::milliseconds Grace{std::chrono::seconds(10)};
};

// The whole command: parses the words after the program name, runs the
// action in the working directory and returns the exit status.
int Run(const std::vector<std::string>& args, const RunParts& parts = RunParts());

}  // namespace zorv::zorvslicer
