#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;
using repairtest::NbrProblems;

TEST(NearlyEqual, RelativeAwayFromZeroAbsoluteNearIt) {
  constexpr float kMin = std::numeric_limits<float>::min();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b, eps;
    bool want;
  } cases[] = {
      {1, 1, 1e-6f, true},
      {1, std::nextafter(1.0f, 2.0f), 1e-6f, true},
      {1, 1.00001f, 1e-6f, false},
      {1000, 1000.001f, 1e-6f, true},  // relative: 1e-3 / 2000
      // Next to zero the difference is measured against the smallest normal
      // float: the smallest denormal is close enough, 1e-40 is not.
      {0, 1e-45f, 1e-6f, true},
      {0, 1e-40f, 1e-6f, false},
      {0, 0, 1e-6f, true},
      {-0.0f, 0.0f, 1e-6f, true},
      {kMin / 4, -kMin / 4, 1e-6f, false},
      {kMax, -kMax, 1e-6f, false},  // the sum overflows; capped at the largest float
      {kInf, kInf, 1e-6f, true},
      {kInf, kMax, 1e-6f, false},
      {kNaN, kNaN, 1e-6f, false},
      {kNaN, 1, 1e-6f, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearlyEqual(c.a, c.b, c.eps), c.want) << c.a << " " << c.b;
  }
}

TEST(IsDgnrt, ShortEdgesAndFlatFacets) {
  const float next = std::nextafter(1.0f, 2.0f);
  struct Case {
    const char* name;
    tri::Vertex p0, p1, p2;
    bool want;
  } cases[] = {
      {"proper facet", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"corner 1 on corner 0 (next float)", {1, 0, 0}, {next, 0, 0}, {0, 1, 0}, true},
      {"corner 2 on corner 0", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, true},
      {"three corners on a line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true},
      {"middle corner first", {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, true},
      {"thin but not flat", {0, 0, 0}, {1, 0, 0}, {0.5f, 0.001f, 0}, false},
      {"tiny but well shaped", {0, 0, 0}, {1e-5f, 0, 0}, {0, 1e-5f, 0}, false},
  };
  for (const auto& c : cases) {
    tri::Tris m = MakeMesh({c.p0, c.p1, c.p2}, {{0, 1, 2}});
    Fixer fx = NewFixer(m);
    EXPECT_EQ(fx.IsDgnrt(0, 1e-12f), c.want) << c.name;
  }
}

// Builds the flat facet f next to its neighbour across the long side. The
// flat facet has corners A (0,0,0), M (1,0,0) and B (2,0,0), M at corner 1;
// the neighbour m has the apex X (1,1,0). flip winds m against f.
struct FlatPair {
  tri::Tris mesh;
  FlatPair(bool flip) {
    // ids: A 0, M 1, B 2, X 3, plus an outer facet on A-X and one on X-B
    // so the re-split has neighbours to hand over.
    std::vector<tri::Vertex> v = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {2, 2, 0}};
    std::vector<Ids> f = {{0, 1, 2}, flip ? Ids{2, 0, 3} : Ids{0, 2, 3}, {0, 3, 4}, {3, 2, 5}};
    mesh = MakeMesh(v, f);
  }
};

TEST(FixDgnrt, FlatFacetIsReSplitWithItsNeighbour) {
  for (bool flip : {false, true}) {
    FlatPair p(flip);
    tri::Tris& m = p.mesh;
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    ASSERT_TRUE(NbrProblems(fx).empty());
    EXPECT_FALSE(fx.FixDgnrt());
    ASSERT_EQ(m.TriCount, 4u) << flip;
    // The two facets are now the halves of the neighbour, split at M.
    if (!flip) {
      EXPECT_EQ(repairtest::FacetsOf(m)[0], (Ids{3, 1, 2}));  // (X, M, B)
      EXPECT_EQ(repairtest::FacetsOf(m)[1], (Ids{0, 1, 3}));  // (A, M, X)
    }
    // Whatever the winding, they cover the triangle A-B-X: areas add up and
    // both share M and X.
    const float a0 = m.Area(0), a1 = m.Area(1);
    EXPECT_FLOAT_EQ(a0 + a1, 1.0f) << flip;
    EXPECT_FLOAT_EQ(a0, 0.5f) << flip;
    for (uint32_t f : {0u, 1u}) {
      const auto ids = m.VertexIDs(f);
      EXPECT_NE(std::find(ids.begin(), ids.end(), 1u), ids.end());
      EXPECT_NE(std::find(ids.begin(), ids.end(), 3u), ids.end());
    }
    // The table was kept current without a rebuild.
    EXPECT_TRUE(NbrProblems(fx).empty()) << flip << ": " << NbrProblems(fx).front();
  }
}

TEST(FixDgnrt, FlatFacetAndItsMirrorBothGo) {
  // The only facet across the long side is the flat facet's mirror: there
  // is no apex to split at, so the flat facet goes, and then its mirror (now
  // on an open border) too.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                         {{0, 1, 2}, {2, 1, 0}, {3, 4, 5}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{3, 4, 5}}));
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(FixDgnrt, FlatFacetOnAnOpenBorderGoes) {
  // The flat facet's long side 2-0 is open; facet 1 meets it on 0-1.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}, {1, 0, 3}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs[0][2], kNone);
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{1, 0, 3}}));
  EXPECT_EQ(fx.nbrs[0], (Nbrs{kNone, kNone, kNone}));
}

TEST(FixDgnrt, CollapsedSideJoinsTheTwoOtherNeighbours) {
  // Facet 0: corner 0 (1, 0, 0), corner 1 the next float above it, corner 2
  // (0, 1, 0). Facet 1 lies across side 1 (P1-P2), facet 2 across side 2
  // (P2-P0); after the removal they name each other.
  const float next = std::nextafter(1.0f, 2.0f);
  tri::Tris m = MakeMesh({{1, 0, 0}, {next, 0, 0}, {0, 1, 0}, {2, 2, 0}, {-1, -1, 0}},
                         {{0, 1, 2}, {2, 1, 3}, {0, 2, 4}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs[0], (Nbrs{kNone, 1, 2}));
  EXPECT_FALSE(fx.FixDgnrt());
  ASSERT_EQ(m.TriCount, 2u);
  // Facet 2 moved into place 0; the two survivors meet.
  EXPECT_EQ(repairtest::FacetsOf(m)[0], (Ids{0, 2, 4}));
  EXPECT_EQ(fx.nbrs[0][0], 1u);
  EXPECT_EQ(fx.nbrs[1][0], 0u);
}

TEST(FixDgnrt, FacetAcrossTheCollapsedSideIsNotLeftNamingIt) {
  // Facets 0 and 1 share the vanishing side 0-1 (two ids, one position
  // within the tolerance). Removing 0 must not leave 1 naming whatever moves
  // into place 0.
  const float next = std::nextafter(1.0f, 2.0f);
  tri::Tris m = MakeMesh({{1, 0, 0}, {next, 0, 0}, {0, 1, 0}, {1, -1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                         {{0, 1, 2}, {1, 0, 3}, {4, 5, 6}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_EQ(fx.nbrs[1][0], 0u);
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_TRUE(NbrProblems(fx).empty());
}

TEST(FixDgnrt, FacetMovedIntoAFreedPlaceIsExaminedToo) {
  // Facets 0 and 2 are flat on open borders; removing 0 moves 2 into its
  // place, where it must be examined as well.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5},
                          {9, 0, 0}, {9, 1, 0}, {9, 2, 0}},
                         {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{3, 4, 5}}));
}

TEST(FixDgnrt, ProperMeshIsUnchanged) {
  tri::Tris m = repairtest::Torus(8, 6, 10, 3);
  const auto before = repairtest::FacetsOf(m);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

}  // namespace
}  // namespace zorv::repair
