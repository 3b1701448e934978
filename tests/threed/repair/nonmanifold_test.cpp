/*
 * Tests for the fixer's deletion of facets on non-manifold edges: each test builds a closed
 * tetrahedron, adds extra facets on its edge 0-1, builds the neighbour table, runs DelNonMnfld and
 * then checks which facets survive. Deletion moves facets into freed places, so survivors are
 * found by their corner positions and not by their index. Where the test expects it, the neighbour
 * table is also checked against the remaining facets.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

// A closed tetrahedron on vertices 0..3, wound outwards; edge 0-1 belongs
// to its facets 0 and 1.
const std::vector<tri::Vertex> kTetra = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
const std::vector<Ids> kTetraFacets = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};

// One entry per facet, in index order, holding the three corner positions.
std::vector<std::array<tri::Vertex, 3>> AllPositions(const tri::Tris& m) {
  std::vector<std::array<tri::Vertex, 3>> out;
  for (uint32_t f = 0; f < m.TriCount; ++f) out.push_back(repairtest::Positions(m, f));
  return out;
}

// The match is exact and in corner order, so a surviving facet whose corners were rotated or
// reordered would not be found.
bool HasFacet(const tri::Tris& m, const std::array<tri::Vertex, 3>& p) {
  const auto all = AllPositions(m);
  return std::any_of(all.begin(), all.end(),
                     [&](const auto& q) { return repairtest::SamePositions(p, q); });
}

TEST(DelNonMnfld, FinOnASolidEdgeGoesAndTheSolidStays) {
  // Facet 4 is a fin on edge 0-1 reaching to vertex 4: one more open side
  // (1-4) and one connected side (4-0, shared with the loose facet 5).
  std::vector<tri::Vertex> v = kTetra;
  v.push_back({5, -10, 5});  // 4
  v.push_back({-5, -10, 0});  // 5
  std::vector<Ids> f = kTetraFacets;
  f.push_back({0, 1, 4});
  f.push_back({0, 4, 5});
  tri::Tris m = MakeMesh(v, f);
  const auto fin = repairtest::Positions(m, 4);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  // The fin and tetrahedron facets 0 and 1 share edge 0-1, so it is the only edge recorded; 6
  // facets go in and 5 remain, so only the fin is removed, while the loose facet 5 beside it
  // stays.
  EXPECT_FALSE(fx.DelNonMnfld());
  ASSERT_EQ(fx.nonMnfldEdges.size(), 1u);
  EXPECT_EQ(fx.nonMnfldEdges[0], (pair{0, 1}));
  EXPECT_EQ(m.TriCount, 5u);
  EXPECT_FALSE(HasFacet(m, fin));
  for (const Ids& t : kTetraFacets) {
    EXPECT_TRUE(HasFacet(m, {kTetra[t[0]], kTetra[t[1]], kTetra[t[2]]}));
  }
  EXPECT_TRUE(repairtest::NbrProblems(fx).empty());
}

TEST(DelNonMnfld, LooseFlapIsNoCandidateSoAllThreeGo) {
  std::vector<tri::Vertex> v = kTetra;
  v.push_back({5, -10, 5});
  std::vector<Ids> f = kTetraFacets;
  f.push_back({0, 1, 4});  // both other sides open: three empty slots
  tri::Tris m = MakeMesh(v, f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.DelNonMnfld());
  // Five facets go in and two remain: the flap and tetrahedron facets 0 and 1, the three on edge
  // 0-1, are all removed.
  EXPECT_EQ(m.TriCount, 2u);  // the tetrahedron's facets 2 and 3 remain
  EXPECT_TRUE(HasFacet(m, {kTetra[0], kTetra[3], kTetra[2]}));
  EXPECT_TRUE(HasFacet(m, {kTetra[1], kTetra[2], kTetra[3]}));
}

TEST(DelNonMnfld, FourConnectedFacetsOnOneEdgeAllGo) {
  // Two closed tetrahedra sharing edge 0-1 only.
  std::vector<tri::Vertex> v = kTetra;
  v.push_back({0, -10, 0});   // 4
  v.push_back({0, 0, -10});   // 5
  std::vector<Ids> f = kTetraFacets;
  // The second tetrahedron 0, 1, 4, 5.
  const std::vector<Ids> second = {{0, 4, 1}, {0, 1, 5}, {0, 5, 4}, {1, 4, 5}};
  f.insert(f.end(), second.begin(), second.end());
  tri::Tris m = MakeMesh(v, f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.DelNonMnfld());
  // The four facets of both tetrahedra on edge 0-1 form one group; removing them leaves 8 - 4 = 4
  // facets.
  ASSERT_EQ(fx.nonMnfldFcts.size(), 1u);
  EXPECT_EQ(fx.nonMnfldFcts[0].size(), 4u);
  EXPECT_EQ(m.TriCount, 4u);
  EXPECT_TRUE(repairtest::NbrProblems(fx).empty());
}

TEST(DelNonMnfld, ManifoldMeshIsLeftAlone) {
  tri::Tris m = repairtest::Torus(6, 5, 10, 3);
  const auto before = repairtest::FacetsOf(m);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  // On a closed torus every edge has exactly two facets, and the facet list must stay the same,
  // order included.
  EXPECT_TRUE(fx.evalNonMnfld());
  EXPECT_FALSE(fx.DelNonMnfld());
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

}  // namespace
}  // namespace zorv::repair
