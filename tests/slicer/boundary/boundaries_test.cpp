#include "slicer/boundary/boundaries.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zorv::boundary {
namespace {

Boundaries Box(float xmin, float xmax, float ymin, float ymax) {
  Boundaries b;
  b.Update(xmin, ymin, 0);
  b.Update(xmax, ymax, 1);
  return b;
}

TEST(BoundariesUpdate, FirstPointOfEmptyBoxSetsEveryBound) {
  Boundaries b;
  EXPECT_EQ(b.Xmin, 3.4028235e38f);
  EXPECT_EQ(b.Xmax, -3.4028235e38f);
  b.Update(1.5f, -2.0f, 7.25f);
  EXPECT_EQ(b.Xmin, 1.5f);
  EXPECT_EQ(b.Xmax, 1.5f);
  EXPECT_EQ(b.Ymin, -2.0f);
  EXPECT_EQ(b.Ymax, -2.0f);
  EXPECT_EQ(b.Zmin, 7.25f);
  EXPECT_EQ(b.Zmax, 7.25f);
}

TEST(BoundariesUpdate, AxesWidenIndependently) {
  Boundaries b;
  b.Update(0, 0, 0);
  b.Update(5, -3, 0);   // x grows up, y grows down
  b.Update(-1, 4, -2);  // x grows down, y up, z down
  b.Update(2, 1, 9);    // inside on x and y, z up
  EXPECT_EQ(b.Xmin, -1);
  EXPECT_EQ(b.Xmax, 5);
  EXPECT_EQ(b.Ymin, -3);
  EXPECT_EQ(b.Ymax, 4);
  EXPECT_EQ(b.Zmin, -2);
  EXPECT_EQ(b.Zmax, 9);
}

struct PlacementCase {
  const char* name;
  uint8_t autoCenter;
  uint8_t rotate;
  float x2d, y2d;  // OffsetCalc
  float x3d, y3d;  // OffsetCalc3D
};

// Box x 12..22, y 4..14 mm with 0.1 x 0.2 mm pixels: 100 x 50 pixels;
// Xmin is 120 px at 0.1 mm and 60 px at 0.2 mm, Ymin 40 px and 20 px. Frame
// 401 x 301 so the integer halves of rule 1 show.
TEST(BoundariesPlacement, RulesAndRotations) {
  const Boundaries b = Box(12, 22, 4, 14);
  const int64_t pw = 401, ph = 301;
  const PlacementCase cases[] = {
      {"fixed", 2, 0, 0, 0, 0, 301},
      {"fixed rotated", 2, 1, 0, 0, 0, 301},
      {"frame centre", 1, 0, 200, -150, 200.5f, 150.5f},
      {"frame centre rotated", 1, 1, 200, -150, 200.5f, 150.5f},
      // (401-100)/2 - 120 = 30.5; 2D y: (301-50)/2 - 20 = 105.5;
      // 3D y: 301 - 105.5 = 195.5
      {"centred", 0, 0, 30.5f, 105.5f, 30.5f, 195.5f},
      {"centred, other rule value", 7, 0, 30.5f, 105.5f, 30.5f, 195.5f},
      // The drawer turns contours for any value but 0: (x, y) becomes
      // (-y, x), so model x gives the row and model y the column.
      // x: (301-100)/2 - Xmin/0.1 = 100.5 - 120 for both rules;
      // 2D y: -((401-50)/2 + Ymax/0.2) = -(175.5 + 70);
      // 3D y: -((401-50)/2 - Ymin/0.2) = -(175.5 - 20).
      {"centred, quarter turn", 0, 1, -19.5f, -245.5f, -19.5f, -155.5f},
      {"centred, half turn", 0, 2, -19.5f, -245.5f, -19.5f, -155.5f},
      {"centred, three quarter turn", 0, 3, -19.5f, -245.5f, -19.5f, -155.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [x2, y2] = b.OffsetCalc(c.autoCenter, 0.1, 0.2, ph, pw, c.rotate);
    EXPECT_FLOAT_EQ(x2, c.x2d);
    EXPECT_FLOAT_EQ(y2, c.y2d);
    auto [x3, y3] = b.OffsetCalc3D(c.autoCenter, 0.1, 0.2, ph, pw, c.rotate);
    EXPECT_FLOAT_EQ(x3, c.x3d);
    EXPECT_FLOAT_EQ(y3, c.y3d);
  }
}

TEST(BoundariesPlacement, CentresMeshOnFrame) {
  // Box x 10..20, y 0..10 at 0.1 mm on a 400 x 300 frame: 100 x 100 pixels.
  const Boundaries b = Box(10, 20, 0, 10);
  auto [x, y] = b.OffsetCalc3D(0, 0.1, 0.1, 300, 400, 0);
  EXPECT_FLOAT_EQ(x, 50);
  EXPECT_FLOAT_EQ(y, 200);
}

// The box size is measured as a single-precision difference divided in double
// precision, and the results are narrowed once at the end, except the
// vertical centring of meshes, which is narrowed before it is taken from the
// frame side. The bounds below were picked so that each of those steps shows
// in the last bit: the alternative orders of rounding (noted next to each
// value) give a different float.
TEST(BoundariesPlacement, RoundingStepsShowInResults) {
  const Boundaries b = Box(58.409f, 150.528f, 4.71f, 49.433f);
  const int64_t pw = 3840, ph = 3990;

  auto [x2, y2] = b.OffsetCalc(0, 0.05, 0.05, ph, pw, 0);
  EXPECT_EQ(x2, -169.37004f);  // a double-precision difference gives -169.37
  EXPECT_EQ(y2, 1453.57f);     // a double-precision difference gives 1453.5701

  auto [x3, y3] = b.OffsetCalc3D(0, 0.05, 0.05, ph, pw, 0);
  EXPECT_EQ(x3, -169.37004f);
  EXPECT_EQ(y3, 2536.4302f);  // subtracting before narrowing gives 2536.43

  auto [xr, yr] = b.OffsetCalc3D(0, 0.05, 0.05, ph, pw, 1);
  EXPECT_EQ(yr, -1378.5699f);  // turned: the centred position, negated
  (void)xr;
}

}  // namespace
}  // namespace zorv::boundary
