#pragma once

#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/hooks.h"

namespace zorv::slicer {

// The 3D preview task. It holds two throttle slots while it runs, since the
// renderer draws on threads of its own. Only mesh input (stl, obj) with the
// preview switched on is drawn; for other input the task takes and frees its
// slots and does nothing else. Failures are logged, never thrown.
void generate3DPreview(const JobHooks& hooks, format::JobState& job,
                       const PreviewRequest& request);

}  // namespace zorv::slicer
