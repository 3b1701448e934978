#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/boundary/boundaries.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/infill/infill.h"

namespace zorv::tri {
class Tris;
}
namespace zorv::renderer {
class Engine;
}
namespace zorv::distortion {
class Table;
}

namespace zorv::slicer {

// Makes the reader of one input type ("stl", "obj", "3mf", "slc", "svg",
// "zslice") around the job's engine; null for a type this build cannot read.
// Types are matched exactly: "STL" is not "stl".
using ReaderFactory = std::function<std::unique_ptr<format::slicerInterface>(
    const std::string& type, format::JobState& job, renderer::Engine& engine)>;

// The input types a job may name.
inline constexpr std::array<std::string_view, 6> kInputTypes = {"stl", "obj", "3mf",
                                                                "slc", "svg", "zslice"};

// The build's readers.
std::unique_ptr<format::slicerInterface> NewReader(const std::string& type, format::JobState& job,
                                                   renderer::Engine& engine);

// What the preview renderer is asked to draw.
struct PreviewRequest {
  const tri::Tris* Store = nullptr;  // the sorted store; read only
  std::shared_ptr<const boundary::Boundaries> Boundary;
  std::string Path;  // picture file to write
  std::string Color;
  int64_t Position = 0;
  std::string NetworkSave;
  std::chrono::seconds Timeout{30};
  // The job's stop request: a stopped job does not wait for its picture.
  const std::atomic<bool>* Stop = nullptr;
};

// The control of the hatching task, shared with the job: Kill stops it, and
// FinalLayers tells it the job's final layer count once every frame has been
// written.
using HatchingControl = infill::Infill;


// The parts of a job that a test may stand in for, and what its caller
// decides. The job renders its engine, lens table and layers itself; these
// are the seams around it. DefaultHooks fills every part.
struct JobHooks {
  // The reader of the job's input type.
  ReaderFactory Reader;

  // Sets up the job's render engine before the model is read (the command
  // line places meshes on the frame, bounds the frames in memory and listens
  // to progress). May be empty.
  std::function<void(renderer::Engine&)> SetUpEngine;

  // Called once the model has been read and found usable, before anything
  // is written into the frame folder (the preview, frames, hatching); the
  // caller creates the folder here, so a job refused for its input leaves
  // nothing behind. An error fails the job. May be empty.
  std::function<Error()> PrepareOutput;

  // Draws the 3D preview; returns true when it finished within the timeout.
  // It must return only once it has stopped touching the store.
  std::function<bool(const PreviewRequest&)> RenderPreview;
  // Runs the hatching task to its end (infill::Process); its per-layer
  // steps hold throttle slots.
  std::function<void(const infill::Settings&, infill::Infill& control, const infill::JobLink& job)>
      Hatch;

  // Sliced package (export type 1): add a file under a member name, add the
  // options as "options.json", close the package.
  std::function<Error(format::JobState&, const std::string& path, const std::string& name)>
      AddPackageFile;
  std::function<Error(format::JobState&)> AddOptionsJSON;
  std::function<Error(format::JobState&)> ClosePackage;
};

// The parts this build provides (readers.cpp).
JobHooks DefaultHooks();

}  // namespace zorv::slicer
