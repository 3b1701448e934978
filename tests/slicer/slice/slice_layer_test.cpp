#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mlog/log.h"
#include "slicer/slice/shapes.h"
#include "slicer/slice/slice_helpers.h"
#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

using zorv::testing::Box;
using zorv::testing::Circle;
using zorv::testing::PiercedPrism;
using zorv::testing::Shape;
using zorv::testing::Square;
using zorv::testing::Store;
using testing::LogRecordsWith;
using testing::Recorder;

// Slices one layer the way the engine does: the window grows from (0, 0)
// through every lower layer first.
struct Slicer {
  tri::Tris store;
  Tris tris{store};
  uint32_t first = 0, last = 0;

  explicit Slicer(const Shape& s) : store(Store(s)) {}

  bool Layer(Recorder& r, int64_t id, float z) {
    std::tie(first, last) = tris.SameHeight(z, first, last);
    return tris.SliceLayer(r, id, z, first, last);
  }
};

TEST(SliceLayer, CubeAtMidHeightIsOneFilledContourOfEightSegments) {
  Slicer s(Box(0, 0, 0, 10, 10, 10));
  Recorder r;
  EXPECT_TRUE(s.Layer(r, 3, 5.0f));
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].points.size(), 8u);
  EXPECT_TRUE(r.contours[0].filled);
  EXPECT_NEAR(r.AreaOf(0), 100, 1e-3);
  // Oriented head to tail and closed.
  const auto& p = r.contours[0].points;
  for (size_t k = 0; k < p.size(); ++k) {
    const auto& next = p[(k + 1) % p.size()];
    EXPECT_FLOAT_EQ(p[k].X2, next.X1);
    EXPECT_FLOAT_EQ(p[k].Y2, next.Y1);
  }
  const auto debug = LogRecordsWith("Extracting Layer 3 - Z Level 5");
  ASSERT_FALSE(debug.empty());
  EXPECT_NE(debug.back().find("\"level\":\"Debug\""), std::string::npos);
  EXPECT_NE(debug.back().find("\"module\":\"STL\""), std::string::npos);
}

TEST(SliceLayer, PiercedCubeGivesAFilledContourAndAHole) {
  Slicer s(PiercedPrism(Square(0, 0, 10, 10), Square(3, 3, 7, 7), 0, 10));
  Recorder r;
  EXPECT_TRUE(s.Layer(r, 1, 4.0f));
  ASSERT_EQ(r.contours.size(), 2u);
  int filled = 0, holes = 0;
  for (size_t k = 0; k < 2; ++k) {
    if (r.contours[k].filled) {
      ++filled;
      EXPECT_NEAR(r.AreaOf(k), 100, 1e-3);
    } else {
      ++holes;
      EXPECT_NEAR(r.AreaOf(k), 16, 1e-3);
    }
  }
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(holes, 1);
  EXPECT_NEAR(r.SolidArea(), 84, 1e-3);
}

TEST(SliceLayer, NothingAtTheHeightDrawsNothingAndIsClean) {
  Slicer s(Box(0, 0, 0, 10, 10, 10));
  Recorder r;
  EXPECT_TRUE(s.Layer(r, 9, 12.5f));
  EXPECT_TRUE(r.contours.empty());
  EXPECT_FALSE(LogRecordsWith("Extracting Layer 9 - Z Level 12.5").empty());
}

TEST(SliceLayer, EmptyStore) {
  tri::Tris empty;
  const Tris t(empty);
  const auto [first, last] = t.SameHeight(0.05f, 0, 0);
  Recorder r;
  EXPECT_TRUE(t.SliceLayer(r, 1, 0.05f, first, last));
  EXPECT_TRUE(r.contours.empty());
}

TEST(SliceLayer, CutThroughAVertexRingChainsZeroLengthSegments) {
  // Two square pyramids base to base; the cut runs exactly through the base.
  const float h = 5;
  Shape s;
  const tri::Vertex b[] = {{0, 0, h}, {10, 0, h}, {10, 10, h}, {0, 10, h}};
  const tri::Vertex top{5, 5, 2 * h}, bottom{5, 5, 0};
  for (int k = 0; k < 4; ++k) {
    s.T.push_back({b[k], b[(k + 1) % 4], top});
    s.T.push_back({b[(k + 1) % 4], b[k], bottom});
  }
  Slicer sl(s);
  Recorder r;
  EXPECT_TRUE(sl.Layer(r, 1, h));
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_TRUE(r.contours[0].filled);
  EXPECT_NEAR(r.AreaOf(0), 100, 1e-3);
}

// Area of every layer against the exact cross-section of the mesh.
void ExpectAreas(const Shape& shape, float z0, float z1, float step,
                 const std::function<double(double)>& want, const char* name) {
  Slicer s(shape);
  int layers = 0;
  for (float z = z0 + step / 2; z < z1; z += step, ++layers) {
    Recorder r;
    EXPECT_TRUE(s.Layer(r, layers + 1, z)) << name << " at " << z;
    const double expected = want(z);
    EXPECT_NEAR(r.SolidArea(), expected, 1e-4 * expected + 1e-4) << name << " at " << z;
  }
  EXPECT_GT(layers, 10) << name;
}

TEST(SliceLayer, CurvedSolidsMatchTheirExactCrossSections) {
  zorv::testing::Sphere sphere{.cx = 2, .cy = -1, .cz = 3, .r = 4};
  ExpectAreas(sphere.Mesh(), -1, 7, 0.1f, [&](double z) { return sphere.AreaAt(z); }, "sphere");

  zorv::testing::Torus torus{.cx = 0, .cy = 0, .cz = 1, .R = 5, .r = 1.5f};
  ExpectAreas(torus.Mesh(), -0.5f, 2.5f, 0.05f, [&](double z) { return torus.AreaAt(z); }, "torus");

  const int n = 120;
  ExpectAreas(zorv::testing::Prism(Circle(1, 1, 6, n), 0.5f, 8), 0.5f, 8, 0.25f,
              [&](double) { return zorv::testing::NGonArea(6, n); }, "cylinder");
}

TEST(SliceLayer, TorusCutsIntoAnOutlineAndAHole) {
  zorv::testing::Torus torus{.cx = 0, .cy = 0, .cz = 0, .R = 5, .r = 1};
  Slicer s(torus.Mesh());
  Recorder r;
  s.Layer(r, 1, -0.5f);
  r.contours.clear();
  ASSERT_TRUE(s.Layer(r, 2, 0.25f));
  ASSERT_EQ(r.contours.size(), 2u);
  EXPECT_NE(r.contours[0].filled, r.contours[1].filled);
}

// A 10 mm cube whose front face (y = 0) is fanned from its bottom-left corner
// P0 through an extra top vertex Q = (gap, 0, 10); the sliver P0-Q-P3 of that
// fan is left out, so every layer has a gap of gap * (z / 10) at x = 0.
Shape CubeWithoutSliver(float gap) {
  using tri::Vertex;
  const Vertex p0{0, 0, 0}, p1{10, 0, 0}, p2{10, 0, 10}, p3{0, 0, 10}, q{gap, 0, 10};
  const Vertex t{10, 10, 10}, u{0, 10, 10};
  Shape s;
  s.T.push_back({p0, p1, p2});
  s.T.push_back({p0, p2, q});
  s.T.push_back({t, u, p3});
  s.T.push_back({t, p3, q});
  s.T.push_back({t, q, p2});
  const auto ring = Square(0, 0, 10, 10);
  for (size_t k = 1; k < 4; ++k) {  // the other three walls
    const auto& a = ring[k];
    const auto& b = ring[(k + 1) % 4];
    s.Quad({a[0], a[1], 0}, {b[0], b[1], 0}, {b[0], b[1], 10}, {a[0], a[1], 10});
  }
  s.Quad({0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0});  // floor
  return s;
}

TEST(SliceLayer, MissingSliverIsBridgedByALooseJoin) {
  Slicer s(CubeWithoutSliver(0.1f));
  Recorder r;
  EXPECT_FALSE(s.Layer(r, 4, 5.0f));
  // Still drawn: one closed filled outline of the whole square.
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_TRUE(r.contours[0].filled);
  EXPECT_NEAR(r.AreaOf(0), 100, 0.01);
  const auto err = LogRecordsWith("Issue on layer 4 detected - 0 faulty and 1 repaired from 1");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("\"level\":\"Error\""), std::string::npos);
  EXPECT_NE(err[0].find("- Recovered triangles 1 / Segments 0"), std::string::npos) << err[0];
}

// A 10 mm cube cut into two open halves at x = 5 whose seam vertices do not
// match: the right half starts at x = 5 + crack. No vertex id is shared
// across the crack.
Shape CrackedCube(float crack) {
  Shape left, right;
  const float m = 5 + crack;
  auto wall = [](Shape& s, float ax, float ay, float bx, float by) {
    s.Quad({ax, ay, 0}, {bx, by, 0}, {bx, by, 10}, {ax, ay, 10});
  };
  wall(left, 5, 10, 0, 10);
  wall(left, 0, 10, 0, 0);
  wall(left, 0, 0, 5, 0);
  left.Quad({0, 0, 10}, {5, 0, 10}, {5, 10, 10}, {0, 10, 10});
  left.Quad({0, 0, 0}, {0, 10, 0}, {5, 10, 0}, {5, 0, 0});
  wall(right, m, 0, 10, 0);
  wall(right, 10, 0, 10, 10);
  wall(right, 10, 10, m, 10);
  right.Quad({m, 0, 10}, {10, 0, 10}, {10, 10, 10}, {m, 10, 10});
  right.Quad({m, 0, 0}, {m, 10, 0}, {10, 10, 0}, {10, 0, 0});
  left.Add(right);
  return left;
}

TEST(SliceLayer, WiderGapsAreMergedAndReported) {
  Slicer s(CrackedCube(0.01f));
  Recorder r;
  EXPECT_FALSE(s.Layer(r, 6, 5.0f));
  // Two open halves became one contour, whose joins bridge the crack.
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].points.size(), 12u);
  EXPECT_TRUE(r.contours[0].filled);
  EXPECT_NEAR(r.AreaOf(0), 100, 1e-3);
  const auto err = LogRecordsWith("Issue on layer 6 detected - 2 faulty and 0 repaired from 2");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("total contours ( 12 points) - Recovered triangles 0 / Segments 2"),
            std::string::npos)
      << err[0];
}

// The walls of a 60-sided cylinder in three unwelded pieces: each piece's
// last column of vertices is moved 0.01 mm outwards, so no vertex id is
// shared across the seams. Closed one by one with a chord, three arcs would
// leave the middle of the layer empty; joined, they give the whole disc.
Shape CylinderInThreePieces() {
  const int n = 60;
  const auto inner = Circle(0, 0, 8, n);
  const auto outer = Circle(0, 0, 8.01f, n);
  Shape s;
  for (int piece = 0; piece < 3; ++piece) {
    for (int k = piece * 20; k < piece * 20 + 20; ++k) {
      const auto& a = inner[k];
      const auto& b = (k + 1) % 20 == 0 ? outer[(k + 1) % n] : inner[(k + 1) % n];
      s.Quad({a[0], a[1], 0}, {b[0], b[1], 0}, {b[0], b[1], 4}, {a[0], a[1], 4});
    }
  }
  return s;
}

TEST(SliceLayer, PiecesOfAnOutlineAreJoinedWhereverTheCutRuns) {
  // Cut at many heights: the ends of each piece come out in either order of
  // a segment's ends, and the join must not depend on it.
  Slicer s(CylinderInThreePieces());
  int64_t id = 100;
  for (float z = 0.05f; z < 4; z += 0.3f) {
    Recorder r;
    EXPECT_FALSE(s.Layer(r, ++id, z));
    ASSERT_EQ(r.contours.size(), 1u) << "z " << z;
    EXPECT_TRUE(r.contours[0].filled) << "z " << z;
    EXPECT_NEAR(r.AreaOf(0), zorv::testing::NGonArea(8, 60), 0.5) << "z " << z;
    const auto err = LogRecordsWith("Issue on layer " + std::to_string(id) + " detected - 3 faulty");
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("/ Segments 4"), std::string::npos) << err[0];
  }
}

TEST(SliceLayer, OneOpenChainIsDrawnUnmergedWithSegmentsZero) {
  // Only the left half: its U-shaped cut cannot close.
  Shape half = CrackedCube(0.01f);
  half.T.resize(10);
  Slicer s(half);
  Recorder r;
  EXPECT_FALSE(s.Layer(r, 2, 5.0f));
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].points.size(), 6u);
  const auto err = LogRecordsWith("Issue on layer 2 detected - 1 faulty and 0 repaired from 1");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("/ Segments 0"), std::string::npos) << err[0];
}

TEST(SameHeight, WindowFollowsTheLayersUpwards) {
  // Separate triangles, triangle i spanning heights i .. i + 1.
  Shape s;
  for (int i = 0; i < 10; ++i) {
    const float z = static_cast<float>(i);
    s.T.push_back({tri::Vertex{0, 0, z}, tri::Vertex{1, 0, z + 1}, tri::Vertex{0, 1, z + 1}});
  }
  const tri::Tris store = Store(s);
  const Tris t(store);
  uint32_t first = 0, last = 0;
  for (int step = 1; step <= 30; ++step) {
    const float z = 0.5f * static_cast<float>(step);
    const auto [f, l] = t.SameHeight(z, first, last);
    EXPECT_GE(f, first);
    EXPECT_GE(l, last);
    first = f;
    last = l;
    // Every triangle the plane cuts is inside the window.
    for (uint32_t i = 0; i < store.Len(); ++i) {
      if (store.IsCuttable(i, z)) {
        EXPECT_GE(i, first) << "z " << z;
        EXPECT_LE(i, last) << "z " << z;
      }
    }
    if (z == 3.5f) {
      EXPECT_EQ(first, 2u);  // the last of 0..2, which lie wholly below
      EXPECT_EQ(last, 3u);   // triangle 4 starts at 4.0, more than 0.1 above
    }
  }
  // Past the top the end stops at the last triangle.
  EXPECT_EQ(last, 9u);
  EXPECT_EQ(first, 9u);
}

TEST(SameHeight, LayersJustBelowZeroKeepEveryTriangle) {
  // Two boxes whose bottoms share the sort bucket around zero: one starts at
  // 0.09, the other at -0.05. The first one is stored first. A layer at
  // -0.04 must still see all of the second box.
  Shape s = Box(20, 20, 0.09f, 30, 30, 5);
  s.Add(Box(0, 0, -0.05f, 10, 10, 5));
  Slicer sl(s);
  Recorder r;
  EXPECT_TRUE(sl.Layer(r, 1, -0.04f));
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_NEAR(r.AreaOf(0), 100, 1e-3);
}

}  // namespace
}  // namespace zorv::slice
