#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;
using repairtest::NbrProblems;

TEST(FacetSide, FirstCornerEqualToADecides) {
  tri::Tris m = MakeMesh({{}, {}, {}, {}, {}, {}, {}, {}}, {{4, 5, 6}, {4, 4, 7}});
  struct Case {
    uint32_t f, a, b;
    uint8_t want;
  } cases[] = {
      {0, 4, 5, 0}, {0, 5, 4, 0}, {0, 5, 6, 1}, {0, 6, 5, 1}, {0, 6, 4, 2}, {0, 4, 6, 2},
      {0, 4, 7, 255}, {0, 7, 4, 255}, {0, 4, 4, 255},
      // (4, 4, 7): a = 4 is corner 0, so b = 4 matches corner 1 -> side 0
      // and b = 7 matches corner 2 -> side 2; side 1 (4-7) is never given.
      {1, 4, 4, 0}, {1, 4, 7, 2}, {1, 7, 4, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FacetSide(m, c.f, c.a, c.b), c.want) << c.f << ": " << c.a << "-" << c.b;
  }
}

TEST(BuildNbrs, ClosedCubeNamesAFacetOnEverySide) {
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs.size(), 12u);
  for (const Nbrs& e : fx.nbrs) {
    for (uint32_t g : e) EXPECT_NE(g, kNone);
  }
  EXPECT_TRUE(NbrProblems(fx).empty());
  // Facets 0 (0, 2, 1) and 1 (0, 3, 2) share side 0-2: side 0 of facet 0
  // and side 2 of facet 1.
  EXPECT_EQ(fx.nbrs[0][0], 1u);
  EXPECT_EQ(fx.nbrs[1][2], 0u);
}

TEST(BuildNbrs, OpenAndOverSharedSidesAreNone) {
  // Facets 0, 1 and 2 share edge 0-1; facet 3 shares 1-2 with facet 0 only.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 0}},
                         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {2, 1, 5}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const Nbrs want[] = {
      {kNone, 3, kNone},
      {kNone, kNone, kNone},
      {kNone, kNone, kNone},
      {0, kNone, kNone},
  };
  for (int f = 0; f < 4; ++f) EXPECT_EQ(fx.nbrs[f], want[f]) << f;
}

TEST(BuildNbrs, SingleFacetAndEmptyMesh) {
  tri::Tris one = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Fixer fx = NewFixer(one);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs.size(), 1u);
  EXPECT_EQ(fx.nbrs[0], (Nbrs{kNone, kNone, kNone}));

  tri::Tris none;
  Fixer empty = NewFixer(none);
  empty.buildNbrs();
  EXPECT_TRUE(empty.nbrs.empty());
}

TEST(BuildNbrs, IdsFarBeyondTheVerticesStillPair) {
  // Broken ids must not size anything by their value.
  tri::Tris m = MakeMesh({{0, 0, 0}}, {{0, 4000000000u, 7}, {7, 4000000000u, 9}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_EQ(fx.nbrs[0], (Nbrs{kNone, 1, kNone}));
  EXPECT_EQ(fx.nbrs[1], (Nbrs{0, kNone, kNone}));
}

TEST(BuildNbrs, LargeShuffledMeshMatchesTheChecker) {
  // Enough vertices that the edge sort buckets in two passes, and facets in
  // random order with random corner rotations, some sides over-shared.
  tri::Tris m = repairtest::Torus(120, 90, 10, 3);
  std::vector<Ids> f = repairtest::FacetsOf(m);
  std::mt19937 rng(3);
  for (Ids& t : f) std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
  for (int i = 0; i < 50; ++i) f.push_back(f[rng() % f.size()]);
  std::shuffle(f.begin(), f.end(), rng);
  m = MakeMesh(m.V, f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const auto problems = NbrProblems(fx);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_FALSE(fx.evalNonMnfld());
  EXPECT_GE(fx.nonMnfldEdges.size(), 50u);
  for (size_t i = 1; i < fx.nonMnfldEdges.size(); ++i) {
    const pair& a = fx.nonMnfldEdges[i - 1];
    const pair& b = fx.nonMnfldEdges[i];
    EXPECT_TRUE(a.frst < b.frst || (a.frst == b.frst && a.scnd < b.scnd)) << i;
  }
}

TEST(RplcNbr, OnlyTheFirstMatchingSlot) {
  tri::Tris m = MakeMesh({}, {});
  Fixer fx = NewFixer(m);
  fx.nbrs = {{5, 7, 5}};
  fx.RplcNbr(0, 5, 9);
  EXPECT_EQ(fx.nbrs[0], (Nbrs{9, 7, 5}));
  fx.RplcNbr(0, 8, 1);  // nothing holds 8
  EXPECT_EQ(fx.nbrs[0], (Nbrs{9, 7, 5}));
  fx.RplcNbr(3, 5, 1);  // no such entry: ignored
}

TEST(DelFacets, HighestFirstSoNoMarkedFacetMoves) {
  std::vector<Ids> facets;
  for (uint32_t i = 0; i < 10; ++i) facets.push_back({i, i, i});
  tri::Tris m = MakeMesh({}, facets);
  Fixer fx = NewFixer(m);
  fx.DelFacets({2, 7});
  // Facet 9 moves to 7, then facet 8 moves to 2.
  const std::vector<Ids> want = {{0, 0, 0}, {1, 1, 1}, {8, 8, 8}, {3, 3, 3},
                                 {4, 4, 4}, {5, 5, 5}, {6, 6, 6}, {9, 9, 9}};
  EXPECT_EQ(repairtest::FacetsOf(m), want);
  EXPECT_EQ(m.TriCount, 8u);
  // Repeats and out-of-range entries remove nothing extra.
  fx.DelFacets({0, 0, 100});
  EXPECT_EQ(m.TriCount, 7u);
  EXPECT_EQ(repairtest::FacetsOf(m)[0], (Ids{9, 9, 9}));
}

TEST(DelFacet, KeepsTheTableEqualToARebuild) {
  // On a manifold mesh, deleting facets one by one must leave the table
  // exactly as rebuilding it from the remaining facets would.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    tri::Tris m = repairtest::Torus(9, 7, 10, 3);
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    while (m.TriCount > 0) {
      const uint32_t f = std::uniform_int_distribution<uint32_t>(0, m.TriCount - 1)(rng);
      ASSERT_TRUE(fx.DelFacet(f));
      const std::vector<Nbrs> kept = fx.nbrs;
      fx.buildNbrs();
      ASSERT_EQ(kept, fx.nbrs) << "after deleting " << f << ", " << m.TriCount << " left";
    }
  }
}

TEST(DelFacet, OutOfRangeDoesNothing) {
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.DelFacet(12));
  EXPECT_EQ(m.TriCount, 12u);
}

TEST(DelFacet, NeighbourSharingTwoSidesKeepsNoStaleSlot) {
  // Facet 0 and its mirror 1 share all three sides; facet 2 is last and
  // moves into place 0 when 0 is deleted.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                         {{0, 1, 2}, {2, 1, 0}, {3, 4, 5}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs[1], (Nbrs{0, 0, 0}));
  fx.DelFacet(0);
  EXPECT_EQ(fx.nbrs[1], (Nbrs{kNone, kNone, kNone}));
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(EraseFacet, TableOutOfStepStopsWithTheMessage) {
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  fx.nbrs.resize(10);
  try {
    fx.EraseFacet_alt(3);
    FAIL() << "no stop";
  } catch (const InvariantError& e) {
    EXPECT_STREQ(e.what(),
                 "neighborhood length 10 is NOT consistent with index buffer length  11, why?");
  }
}

}  // namespace
}  // namespace zorv::repair
