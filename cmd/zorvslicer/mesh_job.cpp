#include "zorvslicer/mesh_job.h"

#include <cstdio>

#include "mlog/log.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/memory_budget.h"
#include "slicer/slice_struct.h"
#include "zorvslicer/progress.h"

namespace zorv::zorvslicer {

size_t FramesInFlight(const format::Options& o) {
  const int64_t budget = o.MemoryMB > 0 ? o.MemoryMB : renderer::DefaultMemoryMB(o);
  const size_t frames = renderer::FramesForBudget(o, budget);
  const int64_t needed = renderer::MinimumMemoryMB(o);
  if (budget < needed) {
    mlog::Add("Engine", mlog::kWarning, "Memory budget is below two frames; two are kept all the same",
              "budget MiB", budget, "needed MiB", needed);
  }
  mlog::Add("Engine", mlog::kDebug, "Memory budget", "MiB", budget, "frames", frames);
  return frames;
}

slicer::JobHooks CommandLineHooks(ProgressLine* progress, FrameSink frameWritten) {
  slicer::JobHooks hooks = slicer::DefaultHooks();
  hooks.SetUpEngine = [progress, frameWritten = std::move(frameWritten)](renderer::Engine& engine) {
    engine.LimitFrames(FramesInFlight(engine.Mesh.Options));
    if (progress != nullptr) {
      engine.Progress = [progress](int64_t done, int64_t total) { progress->Update(done, total); };
    }
    if (frameWritten) engine.FrameWritten = frameWritten;
  };
  return hooks;
}

JobResult SliceJob(format::JobState& state, const PrepareOutput& prepare, const FrameSink& frameWritten) {
  ProgressLine progress(stderr);
  progress.AttachToLog();
  slicer::JobHooks hooks =
      CommandLineHooks(progress.Enabled() ? &progress : nullptr, frameWritten);
  hooks.PrepareOutput = prepare;
  slicer::SliceStruct job(std::move(hooks));
  const auto [ok, layers] = job.LocalProcessing(state);
  progress.Finish();
  return {ok, layers, job.Failure()};
}

}  // namespace zorv::zorvslicer
