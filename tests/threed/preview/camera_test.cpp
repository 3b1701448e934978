/*
 * Checks how PlaceCamera frames a bounding box: the far distance and the eye's offset grow with
 * the box's largest side, and ViewProjection puts the camera target at the centre of the picture.
 */
#include "threed/preview/camera.h"

#include <gtest/gtest.h>

namespace zorv::preview {
namespace {

// A 20-unit cube centred on the Z axis, standing on Z = 0.
boundary::Boundaries Cube() {
  boundary::Boundaries b;
  b.Xmin = -10, b.Xmax = 10, b.Ymin = -10, b.Ymax = 10, b.Zmin = 0, b.Zmax = 20;
  return b;
}

void ExpectVertex(tri::Vertex got, tri::Vertex want) {
  EXPECT_FLOAT_EQ(got.X, want.X);
  EXPECT_FLOAT_EQ(got.Y, want.Y);
  EXPECT_FLOAT_EQ(got.Z, want.Z);
}

TEST(Camera, CubeFromAbove) {
  const Camera c = PlaceCamera(Cube(), Position::kAbove);
  // Far is eight times the largest side (20); the eye lies four sides out, at Y = -10 + 80 and Z =
  // 80.
  EXPECT_EQ(c.Far, 160);
  ExpectVertex(c.Eye, {0, 70, 80});
  ExpectVertex(c.Center, {0, 10, 10});
  ExpectVertex(c.Up, {0, -1, 1});
}

TEST(Camera, MiddlePositionPutsTheEyeAtMiddleHeight) {
  const Camera c = PlaceCamera(Cube(), Position::kMiddle);
  ExpectVertex(c.Eye, {0, 70, 10});
  ExpectVertex(c.Center, {0, 10, 10});
}

TEST(Camera, LargestSideSetsTheDistances) {
  boundary::Boundaries b;
  b.Xmin = 5, b.Xmax = 7, b.Ymin = -50, b.Ymax = 50, b.Zmin = 2, b.Zmax = 4;
  const Camera c = PlaceCamera(b, Position::kAbove);
  // The largest side is 100 (along Y), so Far is 800 and the eye is 400 out.
  EXPECT_EQ(c.Far, 800);
  // The eye's second coordinate is measured from Xmin.
  ExpectVertex(c.Eye, {6, 405, 400});
  ExpectVertex(c.Center, {6, 3, 3});
}

TEST(Camera, ViewProjectionPutsTheTargetInTheMiddleOfThePicture) {
  const Camera c = PlaceCamera(Cube(), Position::kAbove);
  const tri::VectorW v = ViewProjection(c).MulPositionW(c.Center);
  // Dividing by W gives device coordinates, where the target lands at 0,0 with a depth between -1
  // and 1.
  EXPECT_NEAR(v.X / v.W, 0, 1e-6);
  EXPECT_NEAR(v.Y / v.W, 0, 1e-6);
  EXPECT_GT(v.Z / v.W, -1);
  EXPECT_LT(v.Z / v.W, 1);
  // The eye's own position lies in front of the near plane.
  EXPECT_LT(ViewProjection(c).MulPositionW(c.Eye).Z, 0);
}

}  // namespace
}  // namespace zorv::preview
