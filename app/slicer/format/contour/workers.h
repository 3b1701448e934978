#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/renderer/worker_set.h"

namespace zorv::renderer {
class Engine;
}
namespace zorv::layer {
struct LayerDrawer;
}

namespace zorv::contour {

// The layer workers of a contour reader. Each layer is rendered by the
// engine on a thread of its own that holds one slot of the process-wide
// worker throttle, so the reader never runs far ahead of the workers and only
// a handful of frames are in memory at once. A failure inside a worker is
// logged and marks its layer faulty; it never leaves the thread.
//
// The reader does not wait for its workers (the job waits on the throttle),
// but nothing a worker uses may be freed before they have ended: the
// destructor joins them, so keep this object as long as the engine.
class LayerWorkers {
 public:
  // How a layer's contours are drawn: sorted, turned, mirrored and offset as
  // the job says (contours read from a file), or as they are (contours of a
  // sliced package, which were stored after those steps).
  enum class Contours { kTransform, kAsStored };

  LayerWorkers(renderer::Engine& engine, std::string module,
               Contours contours = Contours::kTransform);
  ~LayerWorkers();
  LayerWorkers(const LayerWorkers&) = delete;
  LayerWorkers& operator=(const LayerWorkers&) = delete;

  // The number of layers the job will render, for progress reports.
  void SetTotal(int64_t total);
  // A fresh drawer for layer n, with a frame from the engine's pool.
  std::unique_ptr<layer::LayerDrawer> NewLayer(int64_t n);
  // Waits while the job is paused, takes a throttle slot (blocking while the
  // throttle is full) and renders the drawer on a new thread.
  void Start(std::unique_ptr<layer::LayerDrawer> drawer);
  // Returns once every started worker has ended.
  void Wait();

 private:
  void work(layer::LayerDrawer& d);

  renderer::Engine& e_;
  const std::string module_;
  const Contours contours_;
  std::mutex progressMu_;  // serialises progress reports and guards done_
  int64_t done_ = 0;
  int64_t total_ = 0;
  renderer::WorkerSet workers_;  // last: joined before the members its workers use go
};

// The area statistics of a job of n layers, one entry per layer, as the
// engine makes them for meshes; the layer workers fill them.
void NewAreaStatistics(format::Options& o, int64_t layers);

// Cross-layer smoothing works through the record that only the mesh layer
// phase sets up; contour input is drawn without it, which the job is told
// once.
void WarnNoCrossLayer(const format::Options& o, std::string_view module);

// Sets Running for its lifetime; at the end clears it and logs text under
// module at level (the reader's "Converted" line), on every way out.
class RunningScope {
 public:
  RunningScope(format::JobState& job, std::string module, int8_t level, std::string text);
  ~RunningScope();
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  format::JobState& job_;
  std::string module_;
  int8_t level_;
  std::string text_;
};

}  // namespace zorv::contour
