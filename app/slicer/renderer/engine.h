#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/renderer/img/frame.h"
#include "slicer/renderer/stage_times.h"
#include "slicer/renderer/worker_set.h"
#include "threed/mesh/mesh.h"
#include "threed/tri/tris.h"

namespace zorv::aa {
class AntiAlias;
}
namespace zorv::compress {
class Storage;
}
namespace zorv::guard {
class Guard;
}
namespace zorv::layer {
struct LayerDrawer;
}

namespace zorv::renderer {

// The render engine of one job: it owns the job's mesh (the options it refers
// to and the triangle store) and turns a loaded, height-sorted model into
// numbered layer frames. Mesh readers run their whole layer phase through
// SliceFile; contour readers use only NewLayer and Render (or Rasterize for
// contours that need no transformation).
//
// The layer loop runs on the job's thread, strictly in layer order; each layer
// is cut, drawn and saved by a worker thread of its own, admitted by the
// process-wide worker throttle. SliceFile returns only after its last worker
// has ended, and so does the destructor.
class Engine {
 public:
  // Cross-layer anti-aliasing record (null unless AntiAlias3D is on) and
  // layer guard of a mesh job, set up by SliceFile.
  std::shared_ptr<aa::AntiAlias> aa;
  std::shared_ptr<guard::Guard> Guard;
  std::FILE* file = nullptr;  // a file the engine holds open; Done closes it
  std::string FileType;       // type given to SliceFile ("STL", "OBJ"); module name of its log lines
  mesh::Mesh Mesh;

  // A reader's bounds pass and load pass.
  using InfoFunc = std::function<void()>;
  using ParseFunc = mesh::Mesh::ParseFunc;

  // Places the part on the frame once its bounds are known and before any
  // layer is cut (format::PlaceOnFrame), for every reader: yUp for meshes
  // and SLC, not for SVG. A part that does not fit on the frame is refused
  // with an InputError naming the file, the sizes and the sides.
  void Place(bool yUp);
  // Called after each layer has been rendered, with the number of layers
  // rendered so far and the number to render. Calls come from the layer
  // workers one at a time, in no particular layer order.
  std::function<void(int64_t done, int64_t total)> Progress;
  // Called after each frame file has been saved, with the file's path (".png"
  // included). Frames are saved through a temporary name, so the file is
  // whole when the call comes. Calls come from the layer workers, several at
  // once and in no particular order; a frame that failed to save, or that
  // went to a network target instead of a file, is not reported.
  std::function<void(const std::string& path)> FrameWritten;

  // Creates the mesh for the running job and the engine around it; an export
  // job's package is opened here (the job's DFile points at it).
  static std::pair<std::unique_ptr<Engine>, Error> New(format::JobState& job);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Begin and end of rendering: Running is set between them.
  void Start(const std::string& type);
  void Done();

  // The layer phase for mesh input: layer heights, area statistics, then
  // every layer. Returns success and the number of layers.
  std::pair<bool, int64_t> SliceFile(const std::string& type, const InfoFunc& info,
                                     const ParseFunc& parse);

  // A fresh drawer for layer n (counted from 1).
  std::unique_ptr<layer::LayerDrawer> NewLayer(int64_t n);
  // Finishes a drawer that holds a sliced layer: sort, turn, mirror, offset,
  // then draw, correct and save (or, in package export, store the contours).
  // The frame stays in the drawer (Dest) for the caller to hand on or drop.
  void Render(layer::LayerDrawer& drawer);
  // Draws, corrects and saves the drawer's contours as they are.
  void Rasterize(layer::LayerDrawer& drawer);

  // Hands layer n at height z to a worker; returns the triangle window
  // advanced for z, which the next layer starts from.
  std::pair<uint32_t, uint32_t> RenderLayer(int64_t n, float z, uint32_t first, uint32_t last);

  // Variable layer heights, run by SliceFile before the layers are counted:
  // the multi-thickness text, then adaptive heights (off when the text gave
  // layers). Each may fill DynamicThickness; an error refuses the job.
  Error ProcessMultiThickness();
  Error AdaptiveSlicing();

  // Time spent per stage so far.
  const StageTimes& Times() const { return times_; }

  // Bounds the frames in memory at once (0: one per admitted worker), so a
  // large frame on many cores cannot exhaust memory; lower layers get their
  // frames first. At least 2 are allowed: a layer may wait for the one above.
  void LimitFrames(size_t frames);

  // The job's frame buffers: a task that writes frames of the job beside the
  // layers (the hatching) takes its buffers here too, so the job's frames
  // in memory stay within the same bound.
  std::shared_ptr<img::FramePool> Frames() const { return frames_; }

  // Starts making the frame buffers of the first layers on a thread of its
  // own, so that they are ready when the layers start: call it before the
  // model is read. Frame jobs only; a second call does nothing.
  void WarmFrames();

 private:
  explicit Engine(format::JobState& job);

  std::pair<bool, int64_t> sliceBands(const ParseFunc& parse);
  void layerWorker(layer::LayerDrawer& d, int64_t n, float z, uint32_t first, uint32_t last);
  void layerDone();
  // The layer loop over layers from..to, in order; layers below the job's
  // StartLayer are skipped. Returns 0, or the layer at which a stop request
  // ended it.
  int64_t renderLayers(int64_t from, int64_t to);
  // Progress counts from 0 towards every layer the job draws.
  void resetProgress();
  void logTimes() const;

  // Stages that join the layer phase with later parts of the build; each is
  // the one call site of its stage (stages.cpp).
  Error prepareLayerHeights();                         // multi-thickness and adaptive heights
  Error saveLayerHeights();                            // dynamicthickness.json beside the frames

  // The sliced package of an export job (ExportType 1), opened by New; the
  // job's DFile points at it. Declared before the workers, which add to
  // it, so it outlives them.
  std::unique_ptr<compress::Storage> storage_;
  WorkerSet workers_;
  std::shared_ptr<img::FramePool> frames_;
  StageTimes times_;
  std::chrono::steady_clock::time_point created_;
  std::mutex progressMu_;  // serialises Progress calls and guards done_
  int64_t done_ = 0;
  int64_t total_ = 0;
  // Last, so it is joined before anything it reads goes.
  std::jthread warmer_;
};

}  // namespace zorv::renderer
