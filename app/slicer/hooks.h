#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/boundary/boundaries.h"
#include "slicer/format/options.h"
#include "slicer/format/slicer_interface.h"

namespace zorv::tri {
class Tris;
}
namespace zorv::renderer {
class Engine;
}

namespace zorv::slicer {

// Creates the job's render engine for the options (with export type 1 it
// also opens the package storage). The job keeps the engine until it ends.
using EngineFactory =
    std::function<std::pair<std::shared_ptr<renderer::Engine>, Error>(format::Options&)>;

// Makes the reader of one input type around the job's engine.
using ReaderFactory = std::function<std::unique_ptr<format::slicerInterface>(
    format::Options&, renderer::Engine* engine)>;

// Readers by input type ("stl", "obj", "slc", "svg", "zslice"). A type whose
// entry is missing or empty has no reader in this build.
using ReaderTable = std::map<std::string, ReaderFactory>;

// What the preview renderer is asked to draw.
struct PreviewRequest {
  const tri::Tris* Store = nullptr;  // the sorted store; read only
  std::shared_ptr<const boundary::Boundaries> Boundary;
  std::string Path;  // picture file to write
  std::string Color;
  int64_t Position = 0;
  std::string NetworkSave;
  std::chrono::seconds Timeout{30};
};

// Stop request for the hatching task.
struct HatchingControl {
  std::atomic<bool> Kill{false};
};

// What the hatching task works on. It reads the frames the layer workers
// write and rewrites them hollowed.
struct HatchingRequest {
  std::string Folder;
  int64_t PWidth = 0, PHeight = 0;
  int64_t LayerCount = 0;  // as known when the task starts (0 for contour input)
  uint8_t Hatching = 0;
  int64_t OuterWall = 0, Wall = 0, Gap = 0, TopCap = 0, BottomCap = 0;
  format::RGBA FillColor, BlankColor;
  const std::vector<uint8_t>* Mask = nullptr;
  HatchingControl* Control = nullptr;
};

// Input of the barrel-distortion table.
struct BarrelRequest {
  int64_t PWidth = 0, PHeight = 0;
  int64_t BarrelX = 0, BarrelY = 0;
  double BarrelFactor = 0;
};

// The parts of a job that other packages provide. An empty slot means the
// part is not in this build; the job then goes on without it (a type without
// a reader is refused).
struct JobHooks {
  EngineFactory NewEngine;
  ReaderTable Readers;

  // Called once the model has been read and found usable, before anything
  // is written into the frame folder (the preview, frames, hatching); the
  // caller creates the folder here, so a job refused for its input leaves
  // nothing behind. An error fails the job.
  std::function<Error()> PrepareOutput;

  // Draws the 3D preview; returns true when it finished within the timeout.
  // It must return only once it has stopped touching the store.
  std::function<bool(const PreviewRequest&)> RenderPreview;
  // Runs the hatching task to its end; its per-layer steps hold throttle
  // slots.
  std::function<void(const HatchingRequest&)> Hatch;
  // Precomputes the barrel-distortion table.
  std::function<void(const BarrelRequest&)> BarrelTable;

  // Sliced package (export type 1): add a file under a member name, add the
  // options as "options.json", close the package.
  std::function<Error(format::Options&, const std::string& path, const std::string& name)>
      AddPackageFile;
  std::function<Error(format::Options&)> AddOptionsJSON;
  std::function<Error(format::Options&)> ClosePackage;
};

// The parts this build provides (readers.cpp).
JobHooks DefaultHooks();

}  // namespace zorv::slicer
