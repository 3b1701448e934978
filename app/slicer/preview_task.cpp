#include "slicer/preview_task.h"

#include <exception>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"

namespace zorv::slicer {
namespace {
constexpr const char* kModule = "3D Preview";
}

void generate3DPreview(const JobHooks& hooks, format::JobState& job, const PreviewRequest& r) {
  const format::Options& o = job.Record;
  try {
    balance::WorkerSlot first;
    balance::WorkerSlot second;
    if ((o.Type != "stl" && o.Type != "obj") || !o.PreviewGenerate || !hooks.RenderPreview) {
      return;
    }
    mlog::Add(kModule, mlog::kNotice, "Generating plate 3D preview");
    if (!hooks.RenderPreview(r)) {
      if (!job.IsKilled()) mlog::Add(kModule, mlog::kWarning, "Timeout on 3D preview generator");
      return;
    }
    mlog::Add(kModule, mlog::kNotice, "3D preview has been generated");
    if (o.ExportType == 1) {
      Error err = hooks.AddPackageFile ? hooks.AddPackageFile(job, r.Path, "3d.png")
                                       : Error("the package storage is not available");
      if (err) mlog::Add(kModule, mlog::kWarning, "Cannot add 3D preview", err);
    }
  } catch (const std::exception& e) {
    // The slicing result does not depend on the preview.
    mlog::Add(kModule, mlog::kError, "3D preview failed", e.what());
  } catch (...) {
    mlog::Add(kModule, mlog::kError, "3D preview failed");
  }
}

}  // namespace zorv::slicer
