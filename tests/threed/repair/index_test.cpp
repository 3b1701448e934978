#include <gtest/gtest.h>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;
using repairtest::NbrProblems;

TEST(FixIdx, RepeatedIdFacetGoesAndItsNeighboursMeet) {
  // Facet 0 is (4, 4, 9): side 0 has collapsed. Its sides 1 and 2 are the
  // same edge 4-9, shared with nobody else, so slot 2 names the facet
  // itself. Facets 1 and 2 are a separate pair.
  std::vector<tri::Vertex> v(10);
  v[4] = {0, 0, 0};
  v[9] = {1, 0, 0};
  v[0] = {5, 0, 0}, v[1] = {6, 0, 0}, v[2] = {5, 1, 0}, v[3] = {6, 1, 0};
  tri::Tris m = MakeMesh(v, {{4, 4, 9}, {0, 1, 2}, {1, 3, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs[0], (Nbrs{kNone, kNone, 0}));
  EXPECT_FALSE(fx.FixIdx());
  // The last facet moved into place 0.
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{1, 3, 2}, {0, 1, 2}}));
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(FixIdx, RepeatedIdFacetOnASharedEdgeLeavesNothingStale) {
  // Facet 0 = (0, 1, 1) carries edge 0-1 twice, and facet 1 has it too: the
  // edge is over-shared. After the removal, facet 2 sits at 0 and meets
  // facet 1 on edge 1-2; edge 0-1 is open.
  std::vector<tri::Vertex> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  tri::Tris m = MakeMesh(v, {{0, 1, 1}, {0, 1, 2}, {1, 3, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixIdx());
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{1, 3, 2}, {0, 1, 2}}));
  EXPECT_EQ(fx.nbrs[0], (Nbrs{kNone, kNone, 1}));
  EXPECT_EQ(fx.nbrs[1], (Nbrs{kNone, 0, kNone}));
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(FixIdx, ThinFacetWithDistinctIdsStays) {
  // One facet with a repeated id, and a long thin one (area below 1e-4)
  // whose ids differ: the sweep removes the first and keeps the second.
  std::vector<tri::Vertex> v = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.00001f, 0}, {3, 3, 3}};
  tri::Tris m = MakeMesh(v, {{3, 3, 0}, {0, 1, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixIdx());
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{0, 1, 2}}));
}

TEST(FixIdx, FacetsWithMissingVerticesGo) {
  tri::Tris m = repairtest::Cube();
  m.T[3 * 4 + 1] = 8;    // one past the last vertex
  m.T[3 * 9 + 2] = 100;  // far beyond
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixIdx());
  EXPECT_EQ(m.TriCount, 10u);
  EXPECT_TRUE(repairtest::MeshProblems(m, false).empty());
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(FixIdx, OutOfRangeNeighbourRebuildsTheTable) {
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const auto good = fx.nbrs;
  fx.nbrs[5][1] = 12;
  EXPECT_FALSE(fx.FixIdx());
  EXPECT_EQ(fx.nbrs, good);
  EXPECT_EQ(m.TriCount, 12u);
}

}  // namespace
}  // namespace zorv::repair
