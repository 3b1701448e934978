#include <gtest/gtest.h>

#include <limits>

#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

// Triangles over hand-numbered vertices (corner order as given):
//   t0 = 0,1,2   t1 = 1,3,2 (shares edge 1-2 with t0)   t2 = 0,1,2 (twin of t0)
//   t3 = 2,3,4 (shares only vertex 2 with t0)
// Vertex i sits at height i.
tri::Tris Fixture() {
  tri::Tris t;
  const tri::Vertex v[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, 2, 4}};
  for (const auto& p : v) t.AddVertex(p);
  t.T = {0, 1, 2, 1, 3, 2, 0, 1, 2, 2, 3, 4};
  t.TriCount = 4;
  return t;
}

TEST(IsConnected, SharedEdgeMustSpanTheHeight) {
  const tri::Tris store = Fixture();
  const Tris s(store);
  struct Case {
    uint32_t a, b;
    float z;
    bool want;
  } cases[] = {
      {0, 1, 1.5f, true},   // shared edge 1-2 spans z
      {0, 1, 1.0f, true},   // ends included
      {0, 1, 2.0f, true},
      {0, 1, 2.5f, false},  // edge lies wholly below
      {0, 1, 0.5f, false},  // and wholly above
      {1, 0, 1.5f, true},   // symmetric
      {0, 0, 1.5f, false},  // itself
      {0, 2, 1.5f, false},  // a twin shares its ids at the same corners
      {0, 3, 2.0f, false},  // one shared vertex is not an edge
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.IsConnected(c.a, c.b, c.z).first, c.want) << c.a << "-" << c.b << " at " << c.z;
  }
}

TEST(IsConnected, ReportsTheUnsharedCornerOfTheSecondTriangle) {
  const tri::Tris store = Fixture();
  const Tris s(store);
  // t1 = 1,3,2: vertex 3 at corner 1 is not shared with t0.
  EXPECT_EQ(s.IsConnected(0, 1, 1.5f).second, 1);
  // t0 = 0,1,2 seen from t1: vertex 0 at corner 0.
  EXPECT_EQ(s.IsConnected(1, 0, 1.5f).second, 0);
}

TEST(AlmostEqual, RelativeToleranceAndZero) {
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    float x, y;
    bool want;
  } cases[] = {
      {5, 5, true},
      {10, 10.0009f, true},     // 4.5e-5 relative
      {10, 10.003f, false},     // 1.5e-4 relative
      {-3, 3, false},
      {0, 0, true},
      {0, 1e-6f, false},        // a zero matches only values far below any model
      {0, kTiny, true},
      {1e-40f, 1e-40f + kTiny, true},  // below the normal range the test is absolute
      {1e-39f, 1.1e-39f, false},
  };
  for (const auto& c : cases) EXPECT_EQ(almostEqual(c.x, c.y), c.want) << c.x << " vs " << c.y;
}

// Two triangles touching at vertex P = (0,0,0). a leaves P upwards to (0,0,10)
// (across z = 5) and along the floor to (0,10,0); b has its other corners at
// (gap,0,10) and (10,0,0).
tri::Tris TouchingPair(float gap) {
  tri::Tris t;
  const tri::Vertex v[] = {{0, 0, 0}, {0, 0, 10}, {0, 10, 0}, {gap, 0, 10}, {10, 0, 0}};
  for (const auto& p : v) t.AddVertex(p);
  t.T = {0, 1, 2, 0, 3, 4};
  t.TriCount = 2;
  return t;
}

TEST(LooseConnection, ClosestPointFromTheCrossingEdgeEnd) {
  const tri::Tris store = TouchingPair(0.1f);
  const Tris s(store);
  // From a's corner 0 the edge to (0,0,10) crosses z = 5; its far end lies
  // 0.1 from b's corner (0.1,0,10).
  EXPECT_NEAR(s.closestPoint(0, 1, 0, 0, 5), 0.1f, 1e-6f);
  auto [found, d] = s.looseConnection(0, 1, 5);
  EXPECT_TRUE(found);
  EXPECT_NEAR(d, 0.1f, 1e-6f);
  // At z = 10 no edge crosses strictly: the distance stays out of reach.
  EXPECT_GT(s.closestPoint(0, 1, 0, 0, 10), 1e8f);
}

TEST(LooseJoin, BridgesUpToTheLimitOnly) {
  struct Case {
    float gap;
    bool joined;
  } cases[] = {{0.1f, true}, {0.2f, true}, {0.25f, false}, {3, false}};
  for (const auto& c : cases) {
    const tri::Tris store = TouchingPair(c.gap);
    const Tris s(store);
    cache::Layer layer(store, 1);
    layer.Add(0);  // the candidate
    const Tris::Match m = s.triLoseMatchFind(5, 1, layer);
    EXPECT_EQ(m.found, c.joined) << "gap " << c.gap;
    if (m.found) {
      EXPECT_EQ(m.tri, 0u);
    }
  }
}

}  // namespace
}  // namespace zorv::slice
