#include "threed/point/points.h"

#include <gtest/gtest.h>

#include <vector>

#include "threed/point/distance.h"

namespace zorv::point {
namespace {

Point Seg(float x1, float y1, float x2, float y2, uint32_t tri = 0) { return {x1, y1, x2, y2, tri}; }

// Every segment starts exactly where the one before it ends.
void ExpectChained(const Points& p) {
  for (size_t k = 1; k < p.size(); ++k) {
    EXPECT_EQ(p[k].X1, p[k - 1].X2) << "segment " << k;
    EXPECT_EQ(p[k].Y1, p[k - 1].Y2) << "segment " << k;
  }
}

TEST(PointDistance, ExactAndEuclidean) {
  EXPECT_EQ(pointDistance2d(1.5f, -2, 1.5f, -2), 0.0);
  EXPECT_DOUBLE_EQ(pointDistance2d(0, 0, 3, 4), 5.0);
  // Double precision: the float difference of these would lose the 1e-7.
  EXPECT_NEAR(pointDistance2d(1e7f, 0, 1e7f + 1, 0), 1.0, 1e-9);
}

TEST(FirstPointCloser, ExactMatchesDecideBeforeDistance) {
  struct Case {
    float px, py, ax, ay, bx, by;
    bool want;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, true},    // equal to a and b: a wins
      {1, 1, 5, 5, 1, 1, false},   // equal to b
      {0, 0, 1, 0, 2, 0, true},    // a nearer
      {0, 0, 2, 0, 1, 0, false},   // b nearer
      {0, 0, 1, 0, 0, 1, false},   // a tie is not closer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstPointCloser(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.want)
        << c.px << "," << c.py << " a " << c.ax << "," << c.ay << " b " << c.bx << "," << c.by;
  }
}

TEST(OrderLines, FirstSegmentKeptWhenItsSecondEndTouches) {
  Points p{Seg(0, 0, 1, 0), Seg(2, 0, 1, 0)};
  p.OrderLines();
  EXPECT_EQ(p[0].X1, 0);
  EXPECT_EQ(p[0].X2, 1);
  EXPECT_EQ(p[1].X1, 1);
  EXPECT_EQ(p[1].X2, 2);
}

TEST(OrderLines, FirstSegmentTurnedWhenItsFirstEndTouches) {
  Points p{Seg(1, 0, 0, 0), Seg(1, 0, 1, 1)};
  p.OrderLines();
  EXPECT_EQ(p[0].X1, 0);
  EXPECT_EQ(p[0].X2, 1);
  ExpectChained(p);
}

TEST(OrderLines, SingleAndEmptyListsUnchanged) {
  Points one{Seg(3, 4, 1, 2, 7)};
  one.OrderLines();
  EXPECT_EQ(one[0].X1, 3);
  EXPECT_EQ(one[0].Y2, 2);
  EXPECT_EQ(one[0].TriID, 7u);
  Points none;
  none.OrderLines();
  EXPECT_TRUE(none.empty());
}

TEST(OrderLines, ScrambledSquareComesOutHeadToTailAndKeepsTriangles) {
  // A square whose segments point every which way; order and TriIDs stay.
  Points p{Seg(1, 0, 0, 0, 10), Seg(1, 1, 1, 0, 11), Seg(1, 1, 0, 1, 12), Seg(0, 0, 0, 1, 13)};
  p.OrderLines();
  ExpectChained(p);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(p[k].TriID, 10 + k);
  // And it closes.
  EXPECT_EQ(p.back().X2, p.front().X1);
  EXPECT_EQ(p.back().Y2, p.front().Y1);
}

TEST(InPolygon, UnitSquare) {
  const Points square{Seg(0, 0, 1, 0), Seg(1, 0, 1, 1), Seg(1, 1, 0, 1), Seg(0, 1, 0, 0)};
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {
      {0.5f, 0.5f, true}, {1.5f, 0.5f, false}, {-0.5f, 0.5f, false},
      {0.5f, 1.5f, false}, {0.5f, -0.5f, false}, {0.999f, 0.001f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(square.InPolygon(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(InPolygon, ConcaveShapeAndEmptyList) {
  // A "U": the notch between the arms is outside.
  const Points u{Seg(0, 0, 3, 0), Seg(3, 0, 3, 3), Seg(3, 3, 2, 3), Seg(2, 3, 2, 1),
                 Seg(2, 1, 1, 1), Seg(1, 1, 1, 3), Seg(1, 3, 0, 3), Seg(0, 3, 0, 0)};
  EXPECT_TRUE(u.InPolygon(0.5f, 2));
  EXPECT_TRUE(u.InPolygon(2.5f, 2));
  EXPECT_FALSE(u.InPolygon(1.5f, 2));
  EXPECT_TRUE(u.InPolygon(1.5f, 0.5f));
  EXPECT_FALSE(Points{}.InPolygon(0, 0));
}

}  // namespace
}  // namespace zorv::point
