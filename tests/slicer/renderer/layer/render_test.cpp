#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"

namespace zorv::layer {
namespace {

using namespace testing;

// [x0, x1) x [y0, y1) in pixels.
struct Box {
  int64_t x0, y0, x1, y1;
};

// Fill exactly inside the box, blank elsewhere.
int64_t WrongPixels(const img::RGBAImage& frame, Box b) {
  int64_t wrong = 0;
  for (int64_t y = 0; y < frame.Height; ++y) {
    for (int64_t x = 0; x < frame.Width; ++x) {
      const bool inside = x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
      if (!(PixelOf(frame, x, y) == (inside ? kWhite : kBlack))) ++wrong;
    }
  }
  return wrong;
}

TEST(Render, RotationAndMirroringPlaceTheMarker) {
  // A 40 x 30 frame and a 6 x 2 marker bar. Unrotated it lies at
  // [4, 10) x [2, 4); for the turned jobs it is given at y in [-4, -2), which
  // the quarter turn (x, y) -> (-y, x) brings to [2, 4) x [4, 10), upright.
  // Mirroring then uses the frame's width and height as configured.
  struct Case {
    uint8_t rotate, mirror;
    Box expected;
  };
  const Case cases[] = {
      {0, 0, {4, 2, 10, 4}},   {0, 1, {30, 2, 36, 4}},   {0, 2, {4, 26, 10, 28}},
      {0, 3, {30, 26, 36, 28}}, {1, 0, {2, 4, 4, 10}},    {1, 1, {36, 4, 38, 10}},
      {1, 2, {2, 20, 4, 26}},  {1, 3, {36, 20, 38, 26}},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(40, 30);
    job->ImageRotate = k.rotate;
    job->ImageMirror = k.mirror;
    CapturingDrawer c(*job, 1);
    if (k.rotate) {
      AddRect(c.drawer, 4, -4, 10, -2, true);
    } else {
      AddRect(c.drawer, 4, 2, 10, 4, true);
    }
    c.drawer.Render(nullptr);
    ASSERT_EQ(c.frames->size(), 1u);
    const img::RGBAImage& frame = (*c.frames)[0].image;
    const std::string name = "rot" + std::to_string(k.rotate) + "-mirror" + std::to_string(k.mirror);
    EXPECT_EQ(WrongPixels(frame, k.expected), 0)
        << name << ": frame kept at " << Keep(frame, "Render.RotationAndMirroring-" + name);
  }
}

TEST(Render, OffsetMovesEachSideByMillimetresOverPixelSize) {
  // 0.05 mm pixels: 0.1 mm is 2 px.
  struct Case {
    float offset;
    Box expected;
  };
  const Case cases[] = {
      {-0.1f, {12, 12, 28, 28}},
      {0.1f, {8, 8, 32, 32}},
      {0, {10, 10, 30, 30}},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(40, 40);
    job->Offset = k.offset;
    CapturingDrawer c(*job, 5);
    AddRect(c.drawer, 10, 10, 30, 30, true);
    c.drawer.Render(nullptr);
    const img::RGBAImage& frame = (*c.frames)[0].image;
    EXPECT_EQ(WrongPixels(frame, k.expected), 0)
        << k.offset << ": frame kept at " << Keep(frame, "Render.Offset");
    // The area is the contour's as collected, not recomputed after offsetting.
    EXPECT_FLOAT_EQ(c.drawer.TotalSolidArea, 400);
  }
}

TEST(Render, HolesMoveTheOtherWay) {
  auto job = SmallJob(40, 40);
  job->Offset = -0.1f;  // erode solids: holes widen by 2 px
  CapturingDrawer c(*job, 5);
  AddRect(c.drawer, 4, 4, 36, 36, true);
  AddRect(c.drawer, 15, 15, 25, 25, false);
  c.drawer.Render(nullptr);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  int64_t wrong = 0;
  for (int64_t y = 0; y < 40; ++y) {
    for (int64_t x = 0; x < 40; ++x) {
      const bool outline = x >= 6 && x < 34 && y >= 6 && y < 34;
      const bool hole = x >= 13 && x < 27 && y >= 13 && y < 27;
      if (!(PixelOf(frame, x, y) == (outline && !hole ? kWhite : kBlack))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << Keep(frame, "Render.HolesMoveTheOtherWay");
}

TEST(Render, SupportLayersUseOnlyTheSupportOffset) {
  struct Case {
    int64_t layer;
    float offset, supportOffset;
    Box expected;
  };
  // Layers 1..3 are support layers.
  const Case cases[] = {
      {1, 0.1f, 0, {10, 10, 30, 30}},      // support offset 0: never offset
      {3, 0.1f, -0.1f, {12, 12, 28, 28}},  // support offset used
      {4, 0.1f, -0.1f, {8, 8, 32, 32}},    // above the supports: Offset
      {4, 0, -0.1f, {10, 10, 30, 30}},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(40, 40);
    job->SupportLayerNumber = 3;
    job->Offset = k.offset;
    job->SupportOffset = k.supportOffset;
    CapturingDrawer c(*job, k.layer);
    AddRect(c.drawer, 10, 10, 30, 30, true);
    c.drawer.Render(nullptr);
    EXPECT_EQ(WrongPixels((*c.frames)[0].image, k.expected), 0) << "layer " << k.layer;
  }
}

TEST(Render, OffsetPolygonsKeepsFlagAndSourceArea) {
  auto job = SmallJob(100, 100);
  LayerDrawer d(*job, 1);
  AddContour(d, "0,0 20,0 20,9 40,9 40,0 60,0 60,20 40,20 40,11 20,11 20,20 0,20", true);
  AddRect(d, 70, 70, 80, 80, false);
  AddRect(d, 90, 90, 91, 91, true);
  const Area out = d.OffsetPolygons(d.Areas, -2);
  // The dumbbell splits into two solids, the hole widens, the speck vanishes.
  ASSERT_EQ(out.Len(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(out.Polygon[i].Filled);
    EXPECT_FLOAT_EQ(out.Polygon[i].Area, d.Areas.Polygon[0].Area);
  }
  EXPECT_FALSE(out.Polygon[2].Filled);
  EXPECT_FLOAT_EQ(out.Polygon[2].Area, 100);
  EXPECT_EQ(ContourArea(out.Polygon[2].Points), 14 * 14);
}

TEST(Render, ExportModeDrawsNoFrame) {
  auto job = SmallJob(40, 40);
  job->ExportType = 1;
  CapturingDrawer c(*job, 2);
  AddRect(c.drawer, 10, 10, 30, 30, true);
  LogCapture log;
  c.drawer.Render(nullptr);
  EXPECT_TRUE(c.frames->empty());
  EXPECT_TRUE(c.drawer.Dest.empty());
  EXPECT_EQ(job->Area->Layers[1].AreaCount, 0);
}

}  // namespace
}  // namespace zorv::layer
