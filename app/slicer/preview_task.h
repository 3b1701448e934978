#pragma once

#include <chrono>

#include "slicer/format/job_state.h"
#include "slicer/job_parts.h"
#include "threed/preview/request.h"

namespace zorv::slicer {

// How long the job's 3D preview may take to draw.
inline constexpr std::chrono::seconds kPreviewLimit{30};

// The 3D preview task. It holds two throttle slots while it runs, since the
// renderer draws on threads of its own. Only mesh input (stl, obj) with the
// preview switched on is drawn; for other input the task takes and frees its
// slots and does nothing else. An export job's picture goes into its package
// too. Failures are logged, never thrown.
void generate3DPreview(JobParts& parts, format::JobState& job, const preview::Request& request);

}  // namespace zorv::slicer
