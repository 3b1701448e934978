#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/job_parts.h"
#include "slicer/renderer/area/area.h"
#include "slicer/renderer/infill/infill.h"

namespace zorv::tri {
class Tris;
}
namespace zorv::renderer {
class Engine;
}

namespace zorv::slicer {

// What the caller of a job decides around it. This base decides nothing: the
// engine stays as it was made, and the output needs no preparing.
class JobCaller {
 public:
  virtual ~JobCaller() = default;
  // Sets up the job's render engine before the model is read (the command
  // line bounds the frames in memory and listens to progress and to saved
  // frames).
  virtual void SetUpEngine(renderer::Engine&) {}
  // Called once the model has been read and found usable, before anything
  // is written into the frame folder (the preview, frames, hatching); the
  // caller creates the folder here, so a job refused for its input leaves
  // nothing behind. An error fails the job.
  virtual Error PrepareOutput() { return {}; }
};

// One slicing job: chooses the reader for the input type, loads the model
// once, starts the side tasks (3D preview, hatching), slices and renders
// every layer, waits for every worker and finishes the sliced package when
// one is exported. Run once, on the caller's thread.
class SliceStruct {
 public:
  // The build's parts unless a test stands in for them; a caller that
  // decides nothing unless one is given.
  explicit SliceStruct(JobParts& parts = BuildParts(), JobCaller& caller = nobody_);
  ~SliceStruct();
  SliceStruct(const SliceStruct&) = delete;
  SliceStruct& operator=(const SliceStruct&) = delete;

  // Runs the whole job; returns success and the final layer count. Every
  // task the job started has finished when it returns. A failure thrown on
  // this thread is caught, logged with the stack, and gives (false, 0). The
  // job's stop and pause state is copied into the record when it ends.
  std::pair<bool, int64_t> LocalProcessing(format::JobState& job);
  // As above, with a state of the job's own: nobody else can stop it.
  std::pair<bool, int64_t> LocalProcessing(format::Options& options);

  // Creates the render engine and the reader for the record's Type; false
  // (with the reason logged) when either cannot be had.
  bool SetSlicer(format::JobState& job);

  format::slicerInterface* Reader() const { return reader_.get(); }
  // Why the job failed, in a few words for the user (empty when it did not
  // fail, or when the reason is only in the log).
  const std::string& Failure() const { return failure_; }
  // The control of the job's hatching task; null when it has none.
  infill::Infill* Hatching() const { return hatching_.get(); }

 private:
  std::pair<bool, int64_t> run(format::JobState& job);
  // The steps of run, in their order.
  std::pair<bool, int64_t> refused(format::Options& o);  // marks the job corrupted: (false, 0)
  // Reads the whole model, places it and sorts it by height; null (with the
  // reason kept) when the input cannot be sliced.
  tri::Tris* loadModel(format::JobState& job);
  std::jthread startPreview(format::JobState& job, const tri::Tris& store);
  // The job's lens table: it needs the options alone, so it is worked out
  // on another core (startLens) while the model loads, and taken
  // (makeLens) before the first frame; false (with the reason kept) when
  // none can be made.
  struct LensTask;
  static LensTask startLens(const format::Options& o);
  bool makeLens(format::JobState& job, LensTask& task);
  std::jthread startHatching(format::JobState& job);
  // Waits for every worker and side task of the job.
  void endSideTasks(format::JobState& job, std::jthread& preview, std::jthread& hatching);
  // Writes the options into the package and closes it, or leaves none.
  std::pair<bool, int64_t> finishPackage(format::JobState& job, bool sliced);
  // Logs the reason under "Slicer" at Error level and keeps it for Failure().
  void fail(const std::string& reason);
  // The caller's PrepareOutput; its error fails the job.
  Error prepareOutput();

  static JobCaller nobody_;
  JobParts& parts_;
  JobCaller& caller_;
  int64_t* layerCount_ = nullptr;  // the job's layer count (LayerCount of the options)
  std::shared_ptr<area::AreaStruct> area_;  // as it was when the reader was chosen
  // Before the engine, so a layer worker the engine still joins can hand
  // its frame over to a store that is there.
  std::unique_ptr<infill::Infill> hatching_;
  std::shared_ptr<renderer::Engine> engine_;
  std::unique_ptr<format::slicerInterface> reader_;
  std::string failure_;
};

}  // namespace zorv::slicer
