/*
 * Runs each contour layer's rendering on its own thread, each holding a slot of the process-wide
 * worker throttle. Finished layers are counted for progress reports. Also sets up per-layer area
 * statistics, the cross-layer warning and the job's Running flag for contour readers. A worker
 * takes its slot in Start and gives it back at the end of work, whether rendering succeeded or
 * not.
 */
#include "slicer/format/contour/workers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::contour {

// Every worker the throttle admits may hold a frame at once.
LayerWorkers::LayerWorkers(renderer::Engine& engine, std::string module, Contours contours)
    : e_(engine), module_(std::move(module)), contours_(contours) {}

// Joins every thread before the members that work() touches are destroyed.
LayerWorkers::~LayerWorkers() { workers_.Wait(); }

void LayerWorkers::SetTotal(int64_t total) {
  std::lock_guard lock(progressMu_);
  // Restarts the count, so reports for a new job begin at zero.
  done_ = 0;
  total_ = total;
}

std::unique_ptr<layer::LayerDrawer> LayerWorkers::NewLayer(int64_t n) {
  return e_.NewLayer(n);
}

void LayerWorkers::Start(std::unique_ptr<layer::LayerDrawer> drawer) {
  // Waiting here, before the slot is taken, means a paused reader holds no throttle slot.
  e_.Mesh.Job.PauseEnforce();
  // std::function needs a copyable task.
  std::shared_ptr<layer::LayerDrawer> d(std::move(drawer));
  balance::WorkerAdd();
  try {
    // If the thread cannot be started, the slot is handed back and the error rethrown; otherwise
    // work() releases it.
    workers_.Start([this, d] { work(*d); });
  } catch (...) {
    balance::WorkerRemove();
    throw;
  }
}

void LayerWorkers::Wait() { workers_.Wait(); }

void LayerWorkers::work(layer::LayerDrawer& d) {
  format::JobState& job = e_.Mesh.Job;
  try {
    if (contours_ == Contours::kTransform) {
      e_.Render(d);
    } else {
      e_.Rasterize(d);
    }
    d.Dest = img::Frame();  // back to the engine's pool for a later layer
  } catch (const std::exception& e) {
    mlog::Add(module_, mlog::kError, "Layer could not be rendered", d.LayerID, e.what());
    job.AddFailed(d.LayerID);
    d.Dest.DrawnEverywhere();  // nothing is known of a frame left half drawn
  } catch (...) {
    mlog::Add(module_, mlog::kError, "Layer could not be rendered", d.LayerID);
    job.AddFailed(d.LayerID);
    d.Dest.DrawnEverywhere();
  }
  {
    // The count and the report share the lock, so reports arrive in order and done_ never skips.
    std::lock_guard lock(progressMu_);
    ++done_;
    if (e_.Progress) {
      try {
        e_.Progress(done_, total_);
      } catch (...) {
        // A progress report is not worth a layer.
      }
    }
  }
  balance::WorkerRemove();
}

void NewAreaStatistics(format::Options& o, int64_t layers) {
  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->PlateID = o.PlateID;
  // A negative layer count gives no entries.
  o.Area->Resize(static_cast<size_t>(std::max<int64_t>(layers, 0)));
  // One thumbnail slot per layer, but only when thumbnails were asked for.
  if (o.ThumbSide_px > 0) o.Area->Thumbs.resize(o.Area->Layers.size());
  o.Area->Folder = o.OutputPath;
}

void WarnNoCrossLayer(const format::Options& o, std::string_view module) {
  if (o.AntiAlias3D == 0) return;
  mlog::Add(module, mlog::kWarning,
            "Cross-layer anti-aliasing is not applied to contour input; layers are drawn without it");
}

RunningScope::RunningScope(format::JobState& job, std::string module, int8_t level, std::string text)
    : job_(job), module_(std::move(module)), level_(level), text_(std::move(text)) {
  // Cleared again by the destructor, even when the reader leaves through an exception.
  job_.Running = true;
}

RunningScope::~RunningScope() {
  mlog::Add(module_, level_, text_);
  job_.Running = false;
}

}  // namespace zorv::contour
