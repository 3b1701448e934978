#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"

namespace zorv::layer {
namespace {

using testing::SmallJob;

// A cut segment as the slicing core produces it.
struct Seg {
  float X1, Y1, X2, Y2;
  uint32_t Triangle;
};

TEST(LayerDrawer, NewLayerFields) {
  auto job = SmallJob(100, 50);
  job->XPixelSize = 0.05;
  job->YPixelSize = 0.04;
  job->OutputPath = "/tmp/out";
  job->Debug = true;
  LayerDrawer d(*job, 17);
  EXPECT_EQ(d.LayerID, 17);
  EXPECT_EQ(d.Filename, "/tmp/out/17");
  EXPECT_FLOAT_EQ(d.PxToML, 0.002f);
  EXPECT_TRUE(d.Debug);
  EXPECT_FALSE(d.notFirstPoint);
}

TEST(LayerDrawer, AddPointDropsRepeatsAndWidensBounds) {
  auto job = SmallJob(100, 50);
  LayerDrawer d(*job, 1);
  d.AddPoint(5, 7);
  EXPECT_EQ(d.MinX, 5);
  EXPECT_EQ(d.MaxX, 5);
  EXPECT_EQ(d.MinY, 7);
  EXPECT_EQ(d.MaxY, 7);
  d.AddPoint(5, 7);  // repeat: dropped
  d.AddPoint(-2, 9);
  d.AddPoint(-2, 9);
  d.AddPoint(5, 7);  // equal to an earlier vertex, but not the last: kept
  EXPECT_EQ(d.lPoly.Points, (std::vector<poly::Point>{{5, 7}, {-2, 9}, {5, 7}}));
  d.CloseArea(true);
  d.AddPoint(30, 1);  // a later contour keeps widening the layer's bounds
  EXPECT_EQ(d.MinX, -2);
  EXPECT_EQ(d.MaxX, 30);
  EXPECT_EQ(d.MinY, 1);
  EXPECT_EQ(d.MaxY, 9);
}

TEST(LayerDrawer, ContourAreaWhicheverWayItIsWound) {
  struct Case {
    std::vector<poly::Point> points;
    float area;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
      {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 100},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 100},  // first vertex repeated
      {{{1, 1}, {4, 1}, {1, 5}}, 6},
      {{{3, 3}}, 0},
      {{{3, 3}, {8, 1}}, 0},
      {{}, 0},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(100, 50);
    LayerDrawer d(*job, 1);
    for (const poly::Point& p : k.points) d.AddPoint(p.X, p.Y);
    d.CloseArea(false);
    ASSERT_EQ(d.Areas.Len(), 1u);
    EXPECT_FLOAT_EQ(d.Areas.Polygon[0].Area, k.area) << k.points.size() << " points";
    EXPECT_FALSE(d.Areas.Polygon[0].Filled);
    EXPECT_TRUE(d.lPoly.Points.empty());
  }
}

TEST(LayerDrawer, AllVerticesCoincidingLeaveOneVertexOfNoArea) {
  auto job = SmallJob(100, 50);
  LayerDrawer d(*job, 1);
  for (int i = 0; i < 4; ++i) d.AddPoint(2.5f, 3.5f);
  d.CloseArea(true);
  ASSERT_EQ(d.Areas.Len(), 1u);
  EXPECT_EQ(d.Areas.Polygon[0].Points.size(), 1u);
  EXPECT_EQ(d.Areas.Polygon[0].Area, 0);
}

TEST(LayerDrawer, SavePointPlacesMillimetresOnTheFrame) {
  auto job = SmallJob(100, 50);
  job->XPixelSize = 0.05;
  job->YPixelSize = 0.025;
  job->XOffset = 40;
  job->YOffset = 30;
  LayerDrawer d(*job, 1);
  d.savePoint(1.0f, 0.5f);   // 20 px right, 20 px up
  d.savePoint(-0.5f, -0.25f);
  EXPECT_EQ(d.lPoly.Points, (std::vector<poly::Point>{{60, 10}, {30, 40}}));
}

TEST(LayerDrawer, SegmentDrawChainsSegments) {
  auto job = SmallJob(100, 50);
  job->XOffset = 0;
  job->YOffset = 50;
  LayerDrawer d(*job, 1);
  // A single segment is no contour: nothing at all happens.
  d.SegmentDraw(std::vector<Seg>{{0.5f, 0.5f, 1.0f, 0.5f, 0}}, true);
  EXPECT_EQ(d.Areas.Len(), 0u);
  EXPECT_FALSE(d.notFirstPoint);

  // A triangle from three segments; shared ends are stored once.
  const std::vector<Seg> triangle{
      {0.5f, 0.5f, 1.0f, 0.5f, 3}, {1.0f, 0.5f, 0.5f, 1.0f, 4}, {0.5f, 1.0f, 0.5f, 0.5f, 5}};
  d.SegmentDraw(triangle, false);
  ASSERT_EQ(d.Areas.Len(), 1u);
  const Polygon& p = d.Areas.Polygon[0];
  EXPECT_EQ(p.Points, (std::vector<poly::Point>{{10, 40}, {20, 40}, {10, 30}, {10, 40}}));
  EXPECT_FALSE(p.Filled);
  EXPECT_FLOAT_EQ(p.Area, 50);

  // Two segments are enough for a contour.
  d.SegmentDraw(std::vector<Seg>{{0, 0, 1, 0, 0}, {1, 0, 0, 0, 1}}, true);
  EXPECT_EQ(d.Areas.Len(), 2u);
  EXPECT_TRUE(d.Areas.Polygon[1].Filled);
}

TEST(LayerDrawer, FirstPointOfTheCurrentContour) {
  auto job = SmallJob(100, 50);
  LayerDrawer d(*job, 1);
  EXPECT_EQ(d.FirstPoint(), (std::pair<float, float>{0, 0}));
  d.AddPoint(4, 6);
  d.AddPoint(8, 9);
  EXPECT_EQ(d.FirstPoint(), (std::pair<float, float>{4, 6}));
  d.CloseArea(true);
  d.AddPoint(1, 2);
  EXPECT_EQ(d.FirstPoint(), (std::pair<float, float>{1, 2}));
}

TEST(LayerDrawer, SortPutsTheLargestAreaFirst) {
  Area a;
  for (float area : {3.0f, 50.0f, 0.0f, 7.5f, 50.5f}) a.Polygon.push_back({{}, true, area});
  a.Sort();
  std::vector<float> order;
  for (const Polygon& p : a.Polygon) order.push_back(p.Area);
  EXPECT_EQ(order, (std::vector<float>{50.5f, 50, 7.5f, 3, 0}));
  EXPECT_TRUE(a.Less(0, 1));
  EXPECT_FALSE(a.Less(1, 0));
}

// Feeds the contour and closes it with its first vertex, as the SLC reader does.
bool Solid(angelCount& a, const std::vector<poly::Point>& contour) {
  for (const poly::Point& p : contour) a.AddPoint(p.X, p.Y);
  return a.IsClockwise(contour[0].X, contour[0].Y);
}

TEST(AngelCount, WindingDecidesSolid) {
  struct Case {
    std::vector<poly::Point> contour;
    bool solid;
  };
  // Screen coordinates, Y down; the sum of (x2 - x1) * (y1 + y2) must be
  // above -1.
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false},                  // -200
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},                   // +200
      {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}, false},  // repeats add nothing
      {{{0, 0}, {1, 0}, {1, 0.4f}, {0, 0.4f}}, true},                 // -0.8: nearly no area
      {{{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}}, false},                // exactly -1
  };
  for (const Case& k : cases) {
    angelCount a;
    EXPECT_EQ(Solid(a, k.contour), k.solid) << k.contour.size() << " vertices";
    EXPECT_EQ(a.counter, 0);
    EXPECT_EQ(a.sum, 0);
  }
}

TEST(AngelCount, ContourStartingWhereTheLastOneClosedKeepsItsFirstEdge) {
  // A contour whose first edge decides its winding: without that edge the
  // sum would be -2000 instead of +200.
  const std::vector<poly::Point> rect{{0, 110}, {10, 110}, {10, 100}, {0, 100}};
  angelCount fresh;
  ASSERT_TRUE(Solid(fresh, rect));

  angelCount reused;
  Solid(reused, {{0, 110}, {5, 120}, {-5, 120}});  // closes on (0, 110)
  EXPECT_TRUE(Solid(reused, rect));
}

}  // namespace
}  // namespace zorv::layer
