/*
 * Runs a slicing job for the command line. A caller object gives the engine its frame limit, a
 * progress callback and a frame-written callback, and passes output preparation on to the given
 * function. SliceJob keeps a progress line attached to the log while the job runs, runs the job
 * locally, then ends the line before it returns the outcome and any failure.
 */
#include "zorvslicer/mesh_job.h"

#include <cstdio>

#include "mlog/log.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/memory_budget.h"
#include "slicer/slice_struct.h"
#include "zorvslicer/progress.h"

namespace zorv::zorvslicer {

size_t FramesInFlight(const format::Options& o) {
  // A MemoryMB of 0 or less means no budget was set, so the default for these options is used.
  const int64_t budget = o.MemoryMB > 0 ? o.MemoryMB : renderer::DefaultMemoryMB(o);
  const size_t frames = renderer::FramesForBudget(o, budget);
  const int64_t needed = renderer::MinimumMemoryMB(o);
  // This only reports: frames has already been worked out from the budget and is returned
  // unchanged.
  if (budget < needed) {
    mlog::Add("Engine", mlog::kWarning, "Memory budget is below two frames; two are kept all the same",
              "budget MiB", budget, "needed MiB", needed);
  }
  mlog::Add("Engine", mlog::kDebug, "Memory budget", "MiB", budget, "frames", frames);
  return frames;
}

namespace {

// What the command line decides around a slicing job.
class CommandLineCaller : public slicer::JobCaller {
 public:
  CommandLineCaller(ProgressLine* progress, const zorvslicer::PrepareOutput& prepare,
                    const FrameSink& frameWritten)
      : progress_(progress), prepare_(prepare), frameWritten_(frameWritten) {}

  void SetUpEngine(renderer::Engine& engine) override {
    engine.LimitFrames(FramesInFlight(engine.Mesh.Options));
    // Progress is set only when the line is enabled, so when the stream is not a terminal the
    // engine's own Progress stays in place.
    if (progress_ != nullptr) {
      engine.Progress = [progress = progress_](int64_t done, int64_t total) {
        progress->Update(done, total);
      };
    }
    if (frameWritten_) engine.FrameWritten = frameWritten_;
  }
  Error PrepareOutput() override { return prepare_(); }

 private:
  ProgressLine* progress_;
  // Both are held by reference. That holds only because the caller lives inside SliceJob, while
  // its arguments are still alive.
  const zorvslicer::PrepareOutput& prepare_;
  const FrameSink& frameWritten_;
};

}  // namespace

JobResult SliceJob(format::JobState& state, const PrepareOutput& prepare, const FrameSink& frameWritten) {
  ProgressLine progress(stderr);
  progress.AttachToLog();
  // A null pointer tells SetUpEngine to leave Progress unset.
  CommandLineCaller caller(progress.Enabled() ? &progress : nullptr, prepare, frameWritten);
  slicer::SliceStruct job(slicer::BuildParts(), caller);
  const auto [ok, layers] = job.LocalProcessing(state);
  // Finishing here ends the line with a newline and gives the log back before anything else writes
  // to the stream.
  progress.Finish();
  return {ok, layers, job.Failure()};
}

}  // namespace zorv::zorvslicer
