/*
 * Checks DrawLayer, which turns a Layer of contours in millimetres into polygons on a LayerDrawer,
 * and Widen, which grows a Boundaries box from a layer. Each test places the frame with Place,
 * builds a Layer with Of, and reads back d.Areas.Polygon and the DrawReport counts Drawn,
 * Degenerate and Unusable. The cases cover placement with the Y axis either way, solid or hole
 * chosen by winding or by the given flags, removal of repeated vertices, and the skipping of
 * contours with too few vertices or unusable coordinates.
 */
#include "slicer/format/contour/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "slicer/format/contour/layer.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "test_job.h"

namespace zorv::contour {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pixels 0.5 mm wide and 0.25 mm tall, with the model origin at pixel (10, 100) on a 200 by 200
// frame.
void Place(format::Options& o) {
  o.XPixelSize = 0.5;
  o.YPixelSize = 0.25;
  o.XOffset = 10;
  o.YOffset = 100;
  o.PWidth = o.PHeight = 200;
}

// Appends each contour's points to l.Points, then calls EndContour with the index where that
// contour starts and the fill flag.
Layer Of(const std::vector<std::vector<PointMM>>& contours, bool filled = true) {
  Layer l;
  for (const auto& c : contours) {
    const size_t first = l.Points.size();
    l.Points.insert(l.Points.end(), c.begin(), c.end());
    l.EndContour(first, filled);
  }
  return l;
}

// The same 2 mm square in both windings; the tests below expect the counter-clockwise one to be
// solid under Fill::kByWinding.
const std::vector<PointMM> kSquareCCW = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
const std::vector<PointMM> kSquareCW = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};

TEST(DrawLayer, PlacesVerticesByPixelSizeAndOffsetWithTheAxisTurnedForUp) {
  for (const YAxis axis : {YAxis::kUp, YAxis::kDown}) {
    test::Job o;
    Place(o);
    layer::LayerDrawer d(o, 1);
    const DrawReport r = DrawLayer(Of({{{1, 2}, {3, 2}, {3, 4}}}), d, axis, Fill::kAsGiven);
    EXPECT_EQ(r.Drawn, 1);
    ASSERT_EQ(d.Areas.Polygon.size(), 1u);
    const auto& p = d.Areas.Polygon[0].Points;
    ASSERT_EQ(p.size(), 3u);
    // x = X / 0.5 + 10; y = 100 -/+ Y / 0.25.
    EXPECT_EQ(p[0].X, 12);
    EXPECT_EQ(p[1].X, 16);
    // Worked example for (1, 2) and (3, 4): x = 1 / 0.5 + 10 = 12; y = 100 − 8 = 92 with the axis
    // up, or 108 with it down; then 100 ∓ 16 gives 84 or 116.
    EXPECT_EQ(p[0].Y, axis == YAxis::kUp ? 92 : 108);
    EXPECT_EQ(p[2].Y, axis == YAxis::kUp ? 84 : 116);
    // The triangle's legs are 2 mm, which is 4 px across and 8 px tall, so its area is 16 square
    // pixels.
    EXPECT_FLOAT_EQ(d.Areas.Polygon[0].Area, 0.5f * 4 * 8);
  }
}

TEST(DrawLayer, WindingInModelCoordinatesDecidesSolidOrHole) {
  test::Job o;
  Place(o);
  layer::LayerDrawer d(o, 1);
  // The flags given are the opposite of the winding: they must be ignored.
  Layer l = Of({kSquareCCW, kSquareCW}, false);
  // Of leaves both contours unfilled; making the clockwise one filled sets both flags against
  // their winding.
  l.Contours[1].Filled = true;
  EXPECT_EQ(DrawLayer(l, d, YAxis::kUp, Fill::kByWinding).Drawn, 2);
  ASSERT_EQ(d.Areas.Polygon.size(), 2u);
  EXPECT_TRUE(d.Areas.Polygon[0].Filled);
  EXPECT_FALSE(d.Areas.Polygon[1].Filled);
}

TEST(DrawLayer, FlagsAsGivenWhateverTheWinding) {
  test::Job o;
  Place(o);
  layer::LayerDrawer d(o, 1);
  Layer l = Of({kSquareCCW, kSquareCW}, true);
  l.Contours[0].Filled = false;
  DrawLayer(l, d, YAxis::kDown, Fill::kAsGiven);
  ASSERT_EQ(d.Areas.Polygon.size(), 2u);
  EXPECT_FALSE(d.Areas.Polygon[0].Filled);
  EXPECT_TRUE(d.Areas.Polygon[1].Filled);
}

TEST(DrawLayer, ClosingVertexAndRepeatsAreStoredOnce) {
  test::Job o;
  Place(o);
  layer::LayerDrawer d(o, 1);
  // Seven points with a repeated start, a repeated corner and a closing copy of the first point
  // reduce to the 4 corners.
  DrawLayer(Of({{{0, 0}, {0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}}}), d, YAxis::kUp,
            Fill::kByWinding);
  ASSERT_EQ(d.Areas.Polygon.size(), 1u);
  EXPECT_EQ(d.Areas.Polygon[0].Points.size(), 4u);
  EXPECT_TRUE(d.Areas.Polygon[0].Filled);
}

TEST(DrawLayer, FewerThanThreeDistinctVerticesAreSkipped) {
  const std::vector<std::vector<PointMM>> cases = {
      {{1, 1}},
      {{1, 1}, {2, 2}},
      {{1, 1}, {2, 2}, {1, 1}},
      {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    test::Job o;
    Place(o);
    layer::LayerDrawer d(o, 1);
    // The good square next to each bad contour shows that only the bad one is skipped.
    const DrawReport r = DrawLayer(Of({c, kSquareCCW}), d, YAxis::kUp, Fill::kByWinding);
    EXPECT_EQ(r.Degenerate, 1) << c.size();
    EXPECT_EQ(r.Drawn, 1);
    EXPECT_EQ(d.Areas.Polygon.size(), 1u);
  }
}

TEST(DrawLayer, UnusableCoordinatesDropTheContourBeforeTheDrawerSeesIt) {
  const std::vector<PointMM> cases[] = {
      {{0, 0}, {kNaN, 0}, {2, 2}},
      {{0, 0}, {2, kInf}, {2, 2}},
      {{0, 0}, {-kInf, 0}, {2, 2}},
      {{0, 0}, {2, 0}, {2, 2e6f}},  // beyond any plate
  };
  for (const auto& c : cases) {
    test::Job o;
    Place(o);
    layer::LayerDrawer d(o, 1);
    const DrawReport r = DrawLayer(Of({kSquareCCW, c}), d, YAxis::kDown, Fill::kAsGiven);
    EXPECT_EQ(r.Unusable, 1);
    EXPECT_EQ(r.Drawn, 1);
    ASSERT_EQ(d.Areas.Polygon.size(), 1u);
    // The layer's bounds come from the good square alone.
    EXPECT_EQ(d.MaxY, 108);
    EXPECT_EQ(d.MaxX, 14);
  }
}

TEST(DrawLayer, PixelCoordinatesBeyondTheOffsetterAreDropped) {
  // Usable millimetres on a pixel so small that the frame coordinate no
  // longer fits the offsetter's integers.
  test::Job o;
  Place(o);
  o.XPixelSize = 1e-6;
  layer::LayerDrawer d(o, 1);
  // 1e5 mm at 1e-6 mm a pixel is 1e11 pixels.
  const DrawReport r = DrawLayer(Of({{{0, 0}, {1e5f, 0}, {1e5f, 1}}}), d, YAxis::kUp, Fill::kByWinding);
  EXPECT_EQ(r.Unusable, 1);
  EXPECT_TRUE(d.Areas.Polygon.empty());
  // notFirstPoint staying false shows the drawer never received a single point.
  EXPECT_FALSE(d.notFirstPoint);
}

TEST(Widen, MeasuresUsableContoursOnly) {
  // Only the square is usable, because the other two contours hold NaN or −3e6; Z_mm of 4 sets
  // both Zmin and Zmax.
  Layer l = Of({kSquareCCW, {{0, 0}, {kNaN, 5}, {50, 50}}, {{-1, -1}, {-3e6f, 0}, {0, 1}}});
  l.Z_mm = 4;
  boundary::Boundaries box;
  Widen(box, l);
  EXPECT_EQ(box.Xmin, 0);
  EXPECT_EQ(box.Xmax, 2);
  EXPECT_EQ(box.Ymin, 0);
  EXPECT_EQ(box.Ymax, 2);
  EXPECT_EQ(box.Zmin, 4);
  EXPECT_EQ(box.Zmax, 4);
}

}  // namespace
}  // namespace zorv::contour
