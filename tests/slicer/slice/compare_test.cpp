#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "slicer/slice/shapes.h"
#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

using tri::Vertex;

// Triangles in stored corner order (the first corner is the lowest), each
// spanning z 0..1 unless noted. With h = 0.1 a horizontal travel of d over
// the A-C edge gives a term of d / 10.
//   t0: A-C edge vertical           -> term 0
//   t1: A-C edge travels 2          -> term 0.2
//   t2: A-C edge travels 3          -> term 0.3
//   t3: A and C at z 0, B at z 1; B-C edge travels 4 -> term 0.4
//   t4: A-C travels 100             -> 10, capped at 5
//   t5: A-C vertical
//   t6: A-C vertical
tri::Tris Fixture() {
  tri::Tris t;
  t.Reset();
  auto add = [&](Vertex a, Vertex b, Vertex c) { t.InsertTri(a, b, c); };
  add({0, 0, 0}, {1, 0, 0.5f}, {0, 0, 1});
  add({10, 0, 0}, {11, 0, 0.5f}, {12, 0, 1});
  add({20, 0, 0}, {21, 1, 0.5f}, {20, 3, 1});
  add({34, 4, 0}, {30, 0, 0}, {30, 4, 1});  // stored as (30,0,0) (30,4,1) (34,4,0)
  add({40, 0, 0}, {41, 0, 0.5f}, {140, 0, 1});
  add({50, 0, 0}, {51, 0, 0.5f}, {50, 0, 1});
  add({60, 0, 0}, {61, 0, 0.5f}, {60, 0, 1});
  t.TriCount = 7;
  t.Finalized();
  return t;
}

// The rate as its definition reads, in double precision: k entries walked,
// m of them matched with a term whose capped values sum to s.
double Rate(double k, double m, double s, double triCount, double n) {
  return (5 * std::max(k - m, 0.0) + s) * 90 / k + (k / (triCount / n)) / 10;
}

TEST(CompareTrisDetails, RatesTheWalkOfBothLists) {
  const tri::Tris store = Fixture();
  ASSERT_EQ(store.GetVertex(3, 0).X, 30);  // t3 kept its corners: A and C flat, B up
  ASSERT_EQ(store.GetVertex(3, 1).Z, 1);
  ASSERT_EQ(store.GetVertex(3, 2).Z, 0);
  const Tris t(store);
  const float n = 70;  // 7 triangles over 70 steps: 0.1 per step, so k / 0.1 / 10 = k
  struct Case {
    const char* name;
    std::vector<uint32_t> previous, current;
    double want;
  } cases[] = {
      {"both empty", {}, {}, 0},
      {"no previous sample", {}, {0, 1, 2}, 0},
      {"no current sample", {0, 1}, {}, 0},
      {"vertical edges only", {0, 5, 6}, {0, 5, 6}, Rate(3, 3, 0, 7, 70)},
      {"slopes add their travel", {1, 2}, {1, 2}, Rate(2, 2, 0.2 + 0.3, 7, 70)},
      {"flat A-C uses the B-C edge", {3}, {3}, Rate(1, 1, 0.4, 7, 70)},
      {"travel is capped at 5", {4}, {4}, Rate(1, 1, 5, 7, 70)},
      // previous 1,2,3 and current 2,3,4,5,6: the walk matches 2 and 3 and
      // stops when previous runs out, at position 3 of it.
      {"walk stops at the shorter list's end", {1, 2, 3}, {2, 3, 4, 5, 6},
       Rate(3, 2, 0.3 + 0.4, 7, 70)},
      {"unmatched entries weigh 5", {0, 1}, {5, 6}, Rate(2, 0, 0, 7, 70)},
  };
  for (const auto& c : cases) {
    const float got = t.CompareTrisDetails(n, 0.1f, c.previous, c.current);
    EXPECT_NEAR(got, c.want, 1e-4 * std::max(1.0, c.want)) << c.name;
  }
}

TEST(CompareTrisDetails, IdenticalVerticalListsGiveTheDensityTermOnly) {
  const tri::Tris store = Fixture();
  const Tris t(store);
  const std::vector<uint32_t> list = {0, 5, 6};
  // 7 triangles over 14 steps: half a triangle per step, 3 here.
  EXPECT_FLOAT_EQ(t.CompareTrisDetails(14, 0.1f, list, list), 3.0f / 0.5f / 10);
}

TEST(SelectTris, CuttableTrianglesOfTheRangeInOrder) {
  const tri::Tris store = Fixture();
  const Tris t(store);
  EXPECT_EQ(t.SelectTris(0.5f, 0, 6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t.SelectTris(0.5f, 2, 4), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_TRUE(t.SelectTris(0.5f, 4, 2).empty());
  EXPECT_TRUE(t.SelectTris(1.0f, 0, 6).empty());   // the tops lie at z, not above
  EXPECT_TRUE(t.SelectTris(-0.5f, 0, 6).empty());  // below every triangle
  EXPECT_EQ(t.SelectTris(0.0f, 0, 100), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(SelectTris, AFlatTriangleIsNeverSelected) {
  tri::Tris store;
  store.Reset();
  store.InsertTri({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  store.InsertTri({0, 0, 0}, {1, 0, 0}, {0, 0, 2});
  store.TriCount = 2;
  store.Finalized();
  const Tris t(store);
  for (float z : {0.5f, 1.0f, 1.5f}) EXPECT_EQ(t.SelectTris(z, 0, 1), (std::vector<uint32_t>{1})) << z;
}

// On a sorted sphere, the selection inside the engine's window is every
// triangle of the whole store that the plane cuts.
TEST(SelectTris, WindowHoldsEveryCutTriangle) {
  const zorv::testing::Sphere sphere{.r = 3, .n = 48, .bands = 24};
  const tri::Tris store = zorv::testing::Store(sphere.Mesh());
  const Tris t(store);
  uint32_t first = 0, last = 0;
  const uint32_t all = static_cast<uint32_t>(store.Len() - 1);
  for (float z = -2.95f; z < 3; z += 0.25f) {
    std::tie(first, last) = t.SameHeight(z, first, last);
    EXPECT_EQ(t.SelectTris(z, first, last), t.SelectTris(z, 0, all)) << z;
    EXPECT_FALSE(t.SelectTris(z, first, last).empty()) << z;
  }
}

}  // namespace
}  // namespace zorv::slice
