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

// What a run calls out to. Tests replace the job to exercise the action on
// frames they write themselves.
struct RunHooks {
  // Runs the slicing job.
  std::function<JobResult(format::JobState&, const PrepareOutput&, const FrameSink&)> Job;
  // Repairs a mesh file; returns the exit status. Empty: not in this build.
  std::function<int(const std::string& file)> Repair;
  // How long an interrupted run may take to wind down before it is ended.
  std::chrono::milliseconds Grace{std::chrono::seconds(10)};
};

RunHooks DefaultRunHooks();

// The whole command: parses the words after the program name, runs the
// action in the working directory and returns the exit status.
int Run(const std::vector<std::string>& args, const RunHooks& hooks = DefaultRunHooks());

}  // namespace zorv::zorvslicer
