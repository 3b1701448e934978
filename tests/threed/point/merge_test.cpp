#include "threed/point/merge.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zorv::point {
namespace {

Point Seg(float x1, float y1, float x2, float y2, uint32_t tri = 0) { return {x1, y1, x2, y2, tri}; }

TEST(MergeFaultyLoops, SingleListReturnedUnchanged) {
  std::vector<Points> in{{Seg(0, 0, 1, 0), Seg(5, 5, 6, 6)}};
  auto [out, merges] = MergeFaultyLoops(in);
  EXPECT_EQ(merges, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 2u);
  EXPECT_EQ(out[0][1].X1, 5);
}

TEST(MergeFaultyLoops, EmptyInput) {
  auto [out, merges] = MergeFaultyLoops({});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(merges, 0);
}

TEST(MergeFaultyLoops, TwoHalvesOfASquareJoinEndToStart) {
  std::vector<Points> in{{Seg(0, 0, 1, 0, 1), Seg(1, 0, 1, 1, 2)},
                         {Seg(1, 1, 0, 1, 3), Seg(0, 1, 0, 0, 4)}};
  auto [out, merges] = MergeFaultyLoops(std::move(in));
  EXPECT_EQ(merges, 1);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(out[0][k].TriID, k + 1);
}

// Each join case, told apart by the triangle order of the result. A is
// triangles 1,2 and B triangles 3,4.
TEST(MergeFaultyLoops, JoinCases) {
  struct Case {
    const char* name;
    Points a, b;
    std::vector<uint32_t> want;
  } cases[] = {
      {"end of A meets start of B", {Seg(0, 0, 1, 0, 1), Seg(1, 0, 2, 0, 2)},
       {Seg(2, 0, 3, 0, 3), Seg(3, 0, 4, 0, 4)}, {1, 2, 3, 4}},
      {"start of A meets start of B", {Seg(2, 0, 1, 0, 1), Seg(1, 0, 0, 0, 2)},
       {Seg(2, 0, 3, 0, 3), Seg(3, 0, 4, 0, 4)}, {2, 1, 3, 4}},
      {"end of A meets end of B", {Seg(0, 0, 1, 0, 1), Seg(1, 0, 2, 0, 2)},
       {Seg(4, 0, 3, 0, 3), Seg(3, 0, 2, 0, 4)}, {1, 2, 4, 3}},
      {"end of B meets start of A", {Seg(2, 0, 3, 0, 1), Seg(3, 0, 4, 0, 2)},
       {Seg(0, 0, 1, 0, 3), Seg(1, 0, 2, 0, 4)}, {3, 4, 1, 2}},
  };
  for (auto& c : cases) {
    auto [out, merges] = MergeFaultyLoops({c.a, c.b});
    EXPECT_EQ(merges, 1) << c.name;
    ASSERT_EQ(out.size(), 1u) << c.name;
    std::vector<uint32_t> got;
    for (const Point& p : out[0]) got.push_back(p.TriID);
    EXPECT_EQ(got, c.want) << c.name;
    // Whatever had to be turned, the joined list runs head to tail.
    for (size_t k = 1; k < out[0].size(); ++k) {
      EXPECT_EQ(out[0][k].X1, out[0][k - 1].X2) << c.name << " segment " << k;
    }
  }
}

TEST(MergeFaultyLoops, TurnedPieceKeepsItsFarEndForTheNextJoin) {
  // B meets A end to end and is turned; C then continues from B's far end,
  // which must be the grown list's end.
  std::vector<Points> in{{Seg(0, 0, 1, 0, 1)}, {Seg(2, 0, 1, 0, 2)}, {Seg(2, 0, 3, 0, 3)}};
  auto [out, merges] = MergeFaultyLoops(std::move(in));
  EXPECT_EQ(merges, 2);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 3u);
  EXPECT_EQ(out[0][1].X1, 1);
  EXPECT_EQ(out[0][1].X2, 2);
  EXPECT_EQ(out[0][2].TriID, 3u);
}

TEST(MergeFaultyLoops, GridKeysDecideMeeting) {
  struct Case {
    float end, start;  // X of A's end and B's start; Y 0 for both
    bool meet;
  } cases[] = {
      {1.201f, 1.279f, true},    // both key 12
      {1.279f, 1.301f, false},   // keys 12 and 13, though closer
      {-0.105f, 0.085f, true},   // key 0 on both sides of zero
      {-0.115f, -0.105f, false}, // -1.05 truncates to -1, -0.95 to 0
  };
  for (const auto& c : cases) {
    std::vector<Points> in{{Seg(-5, 0, c.end, 0, 1)}, {Seg(c.start, 0, 9, 0, 2)}};
    auto [out, merges] = MergeFaultyLoops(std::move(in));
    EXPECT_EQ(merges, c.meet ? 1 : 0) << c.end << " / " << c.start;
    EXPECT_EQ(out.size(), c.meet ? 1u : 2u);
  }
}

TEST(MergeFaultyLoops, RingOfThreePiecesMergedTwiceNotClosed) {
  // Pieces given out of order: C, A, B around a triangle 0,0 -> 4,0 -> 2,3.
  std::vector<Points> in{{Seg(2, 3, 0, 0, 3)}, {Seg(0, 0, 4, 0, 1)}, {Seg(4, 0, 2, 3, 2)}};
  auto [out, merges] = MergeFaultyLoops(std::move(in));
  EXPECT_EQ(merges, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 3u);
}

TEST(MergeFaultyLoops, UnrelatedPiecesStayApartInOrder) {
  std::vector<Points> in{{Seg(0, 0, 1, 0, 1)}, {Seg(10, 10, 11, 10, 2)}, {Seg(1, 0, 2, 0, 3)}};
  auto [out, merges] = MergeFaultyLoops(std::move(in));
  EXPECT_EQ(merges, 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 2u);
  EXPECT_EQ(out[0][1].TriID, 3u);
  EXPECT_EQ(out[1][0].TriID, 2u);
}

TEST(MergeFaultyLoops, EmptyPieceIsLeftAlone) {
  std::vector<Points> in{{}, {Seg(0, 0, 1, 0, 1)}, {Seg(1, 0, 2, 0, 2)}};
  auto [out, merges] = MergeFaultyLoops(std::move(in));
  EXPECT_EQ(merges, 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].empty());
  EXPECT_EQ(out[1].size(), 2u);
}

}  // namespace
}  // namespace zorv::point
