#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/infill/infill.h"
#include "threed/preview/request.h"

namespace zorv::renderer {
class Engine;
}

namespace zorv::slicer {

// The parts of a slicing job that lie outside its engine: the reader of its
// input, the 3D preview renderer, the hatching task and the writer of the
// sliced package. This class is the build's own, each method a plain call
// into the package that does the work. A test derives from it and stands in
// for the parts it watches, the way a build tool's tests stand in for its
// command runner; the job takes the parts as one object.
class JobParts {
 public:
  virtual ~JobParts() = default;

  // The reader of the job's input type around its engine (NewReader); null
  // for a type this build cannot read.
  virtual std::unique_ptr<format::slicerInterface> Reader(const std::string& type,
                                                          format::JobState& job,
                                                          renderer::Engine& engine);

  // Draws the 3D preview (preview::RenderWithTimeout); true when it finished
  // within limit. It returns only once the render has stopped touching the
  // store; a stop request ends the wait for it at once.
  virtual bool RenderPreview(const preview::Request& request, std::chrono::milliseconds limit,
                             const std::atomic<bool>* stop);

  // Runs the hatching task to its end (infill::Process); its per-layer steps
  // hold throttle slots.
  virtual void Hatch(const infill::Settings& settings, infill::Infill& control,
                     const infill::JobLink& job);

  // The sliced package of an export job, opened by the engine (the job's
  // DFile): a file added under a member name, the job's record added as
  // "options.json", the package closed.
  virtual Error AddToPackage(format::JobState& job, const std::string& path,
                             const std::string& name);
  virtual Error AddOptionsJSON(format::JobState& job);
  virtual Error ClosePackage(format::JobState& job);
};

// The build's parts; one shared object without state of its own.
JobParts& BuildParts();

}  // namespace zorv::slicer
