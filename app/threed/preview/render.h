#pragma once

#include <memory>

#include "threed/preview/gl/stop_flag.h"
#include "threed/preview/request.h"

namespace zorv::preview {

// Draws the model of the request into one small shaded picture and saves it
// with the standard PNG encoder: a camera placed from the bounds, the mesh
// drawn at Supersampling times the finished size with a fixed light, the
// picture cut down to the drawn area and scaled to fit Width x Height.
//
// Reports nothing to its caller. A failure inside (such as a request without
// a store or bounds) is written with the stack to the error stream and ends
// the render; a failed save is logged under "Preview". A render whose stop
// flag is set ends early and saves nothing: its picture would be partial.
// A picture with nothing drawn is not saved either (logged as a failed save).
void Render(const Request& request, std::shared_ptr<gl::StopFlag> stop = nullptr);

}  // namespace zorv::preview
