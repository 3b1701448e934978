#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"

namespace zorv::layer {
namespace {

using namespace testing;

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Every pixel is fill where solid(x, y) holds and blank elsewhere; on failure
// the frame is kept as a PNG file.
template <typename Solid>
void ExpectExact(const img::RGBAImage& frame, Solid solid, format::RGBA fill, format::RGBA blank,
                 const std::string& label) {
  int64_t wrong = 0;
  for (int64_t y = 0; y < frame.Height; ++y) {
    for (int64_t x = 0; x < frame.Width; ++x) {
      if (!(PixelOf(frame, x, y) == (solid(x, y) ? fill : blank))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << label << ": frame kept at " << Keep(frame, TestName() + "-" + label);
}

// The pixels [x0, x1) x [y0, y1).
auto Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return [=](int64_t x, int64_t y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

TEST(RasterizeSave, PixelAlignedSquareIsExactlyFillInsideAndBlankOutside) {
  const format::RGBA fill{200, 150, 100, 255};
  const format::RGBA blank{10, 20, 30, 255};
  for (bool antiAlias : {true, false}) {
    auto job = SmallJob(40, 30);
    job->AntiAlias = antiAlias;
    job->FillColor = fill;
    job->BlankColor = blank;
    CapturingDrawer c(*job, 1);
    AddRect(c.drawer, 10, 5, 30, 25, true);
    c.drawer.RasterizeSave(nullptr);
    ASSERT_EQ(c.frames->size(), 1u);
    EXPECT_EQ((*c.frames)[0].path, "frames/1");
    const img::RGBAImage& frame = (*c.frames)[0].image;
    ASSERT_EQ(frame.Width, 40);
    ASSERT_EQ(frame.Height, 30);
    // Without anti-aliasing the outline's pixels are set as well, so the
    // right and bottom edges (x = 30, y = 25) are solid too.
    ExpectExact(frame, Rect(10, 5, antiAlias ? 30 : 31, antiAlias ? 25 : 26), fill, blank,
                antiAlias ? "aa" : "hard");
  }
}

TEST(RasterizeSave, HalfPixelEdgesAreNearTheMidpoint) {
  auto job = SmallJob(40, 30);
  CapturingDrawer c(*job, 1);
  AddRect(c.drawer, 10.5f, 5.5f, 30.5f, 25.5f, true);
  c.drawer.RasterizeSave(nullptr);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  struct Probe {
    int64_t x, y;
    int lo, hi;
  };
  const Probe probes[] = {
      {20, 15, 255, 255},  // inside
      {10, 15, 126, 129},  // left edge: half covered
      {30, 15, 126, 129},  // right edge
      {20, 5, 126, 129},   // top edge
      {20, 25, 126, 129},  // bottom edge
      {10, 5, 62, 66},     // corner: a quarter
      {9, 15, 0, 0},       // outside
  };
  for (const Probe& p : probes) {
    const format::RGBA px = PixelOf(frame, p.x, p.y);
    EXPECT_GE(px.R, p.lo) << p.x << "," << p.y;
    EXPECT_LE(px.R, p.hi) << p.x << "," << p.y;
    EXPECT_EQ(px.R, px.G);
    EXPECT_EQ(px.A, 255);
  }
  EXPECT_NEAR(CoveredArea(frame), 400, 0.5) << Keep(frame, TestName());
}

// Circle as a polygon of many vertices, counter-clockwise or clockwise.
void AddCircle(LayerDrawer& d, double cx, double cy, double r, bool filled, bool reversed) {
  constexpr int kVertices = 1440;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2 * std::numbers::pi * (reversed ? -i : i) / kVertices;
    d.AddPoint(static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t)));
  }
  d.CloseArea(filled);
}

TEST(RasterizeSave, CircleCoverageMatchesItsArea) {
  struct Case {
    double cx, cy, r;
    bool antiAlias;
    bool reversed;
  };
  const Case cases[] = {
      {50, 50, 5, true, false},       {50.3, 49.6, 20.5, true, true},
      {100, 100, 80, true, false},    {60.25, 70.75, 33.3, true, false},
      {50, 50, 5, false, false},      {100.5, 99.5, 80, false, true},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(200, 200);
    job->AntiAlias = k.antiAlias;
    CapturingDrawer c(*job, 1);
    AddCircle(c.drawer, k.cx, k.cy, k.r, true, k.reversed);
    const double exact = c.drawer.Areas.Polygon[0].Area;
    ASSERT_NEAR(exact, std::numbers::pi * k.r * k.r, 1e-3 * k.r * k.r);
    c.drawer.RasterizeSave(nullptr);
    const img::RGBAImage& frame = (*c.frames)[0].image;
    const double perimeter = 2 * std::numbers::pi * k.r;
    // Anti-aliased coverage is exact up to its 8-bit steps, a few hundredths
    // of a pixel per edge pixel. Hard edges may be off by up to one pixel
    // along the edge.
    const double bound = k.antiAlias ? 0.02 * perimeter : perimeter;
    const double covered = CoveredArea(frame);
    EXPECT_NEAR(covered, exact, bound)
        << "r " << k.r << " aa " << k.antiAlias << ": frame kept at "
        << Keep(frame, TestName() + "-r" + std::to_string(int(k.r)) + (k.antiAlias ? "" : "-hard"));
    EXPECT_NEAR(c.drawer.TotalSolidArea, exact, 1e-3);
  }
}

TEST(RasterizeSave, RingWithAnIslandComesOutInDrawingOrder) {
  auto job = SmallJob(60, 60);
  CapturingDrawer c(*job, 3);
  // Given in the wrong order on purpose: Render sorts, largest first.
  AddRect(c.drawer, 25, 25, 35, 35, true);   // island
  AddRect(c.drawer, 20, 20, 40, 40, false);  // hole
  AddRect(c.drawer, 10, 10, 50, 50, true);   // outline
  c.drawer.Render(nullptr);
  const auto outline = Rect(10, 10, 50, 50), hole = Rect(20, 20, 40, 40),
             island = Rect(25, 25, 35, 35);
  ExpectExact(
      (*c.frames)[0].image,
      [&](int64_t x, int64_t y) { return (outline(x, y) && !hole(x, y)) || island(x, y); }, kWhite,
      kBlack, "ring");
  const area::LayerInfo& info = job->Area->Layers[2];
  EXPECT_FLOAT_EQ(info.TotalSolidArea, (1600 - 400 + 100) * 0.0025f);
  EXPECT_EQ(info.AreaCount, 2);
  EXPECT_FLOAT_EQ(info.LargestArea, 1600 * 0.0025f);
  EXPECT_FLOAT_EQ(info.SmallestArea, 100 * 0.0025f);
  EXPECT_EQ(c.drawer.SkipAreas, 0);
}

TEST(RasterizeSave, HoleOnBlankFrameIsSkipped) {
  auto job = SmallJob(60, 60);
  CapturingDrawer c(*job, 1);
  AddRect(c.drawer, 10, 10, 50, 50, true);
  AddRect(c.drawer, 15, 15, 45, 45, false);  // hole
  AddRect(c.drawer, 20, 20, 40, 40, false);  // hole inside the hole: on blank
  AddRect(c.drawer, 52, 52, 58, 58, false);  // hole outside every solid
  c.drawer.Render(nullptr);
  EXPECT_EQ(c.drawer.SkipAreas, 2);
  EXPECT_FLOAT_EQ(c.drawer.TotalSolidArea, 1600 - 900);
  const auto outline = Rect(10, 10, 50, 50), hole = Rect(15, 15, 45, 45);
  ExpectExact(
      (*c.frames)[0].image, [&](int64_t x, int64_t y) { return outline(x, y) && !hole(x, y); },
      kWhite, kBlack, "ring");
}

}  // namespace
}  // namespace zorv::layer
