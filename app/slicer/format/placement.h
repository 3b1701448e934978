#pragma once

namespace zorv::format {

// How a mesh is placed before it is sliced: scaled by a factor per axis,
// then turned about the X, the Y and the Z axis (degrees, counter-clockwise
// looking down the axis), in that order, all about the centre of the
// model's box; then lowered onto the plate. The default leaves the model as
// read.
struct Placement {
  double ScaleX = 1, ScaleY = 1, ScaleZ = 1;
  double RotateX = 0, RotateY = 0, RotateZ = 0;

  bool IsIdentity() const {
    return ScaleX == 1 && ScaleY == 1 && ScaleZ == 1 && RotateX == 0 && RotateY == 0 &&
           RotateZ == 0;
  }
};

}  // namespace zorv::format
