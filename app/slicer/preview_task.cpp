/*
 * Draws the plate's 3D preview for mesh jobs through the JobParts hook while holding two worker
 * throttle slots, and adds the picture to the export package when the job exports one.
 */
#include "slicer/preview_task.h"

#include <exception>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"

namespace zorv::slicer {
namespace {
constexpr const char* kModule = "3D Preview";
}

void generate3DPreview(JobParts& parts, format::JobState& job, const preview::Request& request) {
  const format::Options& o = job.Record;
  try {
    // The slots are taken before the type check, so a skipped preview still takes and frees them;
    // both are released when the try block ends, on every return and on a throw.
    balance::WorkerSlot first;
    balance::WorkerSlot second;
    if ((o.Type != "stl" && o.Type != "obj") || !o.PreviewGenerate) return;
    mlog::Add(kModule, mlog::kNotice, "Generating plate 3D preview");
    if (!parts.RenderPreview(request, kPreviewLimit, job.StopFlag())) {
      // A killed job also makes RenderPreview return false, so no timeout is reported then.
      if (!job.IsKilled()) mlog::Add(kModule, mlog::kWarning, "Timeout on 3D preview generator");
      return;
    }
    mlog::Add(kModule, mlog::kNotice, "3D preview has been generated");
    if (o.ExportType == 1) {
      // Only export jobs add the picture, as member "3d.png"; a failure is only a warning.
      if (Error err = parts.AddToPackage(job, request.Path, "3d.png")) {
        mlog::Add(kModule, mlog::kWarning, "Cannot add 3D preview", err);
      }
    }
  } catch (const std::exception& e) {
    // The slicing result does not depend on the preview.
    mlog::Add(kModule, mlog::kError, "3D preview failed", e.what());
  } catch (...) {
    mlog::Add(kModule, mlog::kError, "3D preview failed");
  }
}

}  // namespace zorv::slicer
