#pragma once

#include "base/error.h"

namespace zorv::format {

struct Options;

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

// The pixel rectangle the model's bounding box covers on the frame once it
// is placed: millimetres become pixels with the job's offsets (model y up for
// meshes and SLC, down for SVG), then the drawer's quarter turn and mirroring
// are applied. Computed in single precision, as the drawer moves vertices.
struct PlacedBox {
  float X0_px = 0, Y0_px = 0, X1_px = 0, Y1_px = 0;  // left, top, right, bottom
};
PlacedBox PlacedBoxOf(const Options& o, bool yUp = true);

// Places the part on the frame from its bounds, the same way for every kind
// of input: the pixel offsets (XOffset, YOffset) by the job's AutoCenter
// rule (centred, from the frame alone, or fixed), yUp for inputs whose Y
// axis points up (meshes, SLC) and not for those whose Y axis points down
// the frame (SVG); then the fit check below. A job without bounds keeps its
// offsets.
Error PlaceOnFrame(Options& o, bool yUp);

// Refuses a part that does not lie wholly on the frame once placed, naming
// its size, the screen's size in millimetres and the sides it overflows:
// printing it would cut it off at the edge of the screen.
Error CheckFit(const Options& o, bool yUp = true);

}  // namespace zorv::format
