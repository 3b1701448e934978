#pragma once

#include "slicer/boundary/boundaries.h"
#include "threed/preview/request.h"
#include "threed/tri/matrix.h"
#include "threed/tri/vertex.h"

namespace zorv::preview {

// The view of one render, placed from the model's bounding box.
struct Camera {
  tri::Vertex Eye;
  tri::Vertex Center;  // the point looked at
  tri::Vertex Up;
  float Far = 0;       // far plane
};

// With m the largest side of the box: the eye stands 4m past the box along
// the second axis, measured from Xmin, and 4m high (or at the box's middle
// height for kMiddle); it looks at (x centre, z centre, z centre). The mixed
// axes (Xmin for the eye, the Z centre for the target's second coordinate)
// are deliberate: they give every model the same oblique view from above.
Camera PlaceCamera(const boundary::Boundaries& bounds, Position position);

// Projection x view of the camera, for a picture of Width x Height.
tri::Matrix ViewProjection(const Camera& camera);

}  // namespace zorv::preview
