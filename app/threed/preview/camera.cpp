/*
 * Places the preview's camera from the model's bounding box and builds its combined view and
 * projection matrix for the preview picture.
 */
#include "threed/preview/camera.h"

#include "threed/preview/settings.h"

namespace zorv::preview {

Camera PlaceCamera(const boundary::Boundaries& b, Position position) {
  const tri::Vertex size{b.Xmax - b.Xmin, b.Ymax - b.Ymin, b.Zmax - b.Zmin};
  const float m = size.MaxComponent();
  const float cx = (b.Xmin + b.Xmax) * 0.5f;
  const float cz = (b.Zmin + b.Zmax) * 0.5f;
  Camera c;
  c.Far = 8 * m;
  // For a box spanning 0..10 on every axis, m is 10: the eye is (5, 40, 40), or (5, 40, 5) for
  // kMiddle, and Far is 80.
  c.Eye = {cx, b.Xmin + 4 * m, position == Position::kMiddle ? cz : 4 * m};
  c.Center = {cx, cz, cz};
  c.Up = kUp;
  return c;
}

tri::Matrix ViewProjection(const Camera& c) {
  const float aspect = static_cast<float>(Width) / static_cast<float>(Height);
  return tri::LookAt(c.Eye, c.Center, c.Up).Perspective(kFieldOfView, aspect, kNear, c.Far);
}

}  // namespace zorv::preview
