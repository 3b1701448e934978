#include <gtest/gtest.h>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

// A closed tetrahedron whose slanted facet (10,0,0)-(0,10,0)-(0,0,10) has a
// box reaching into the model.
const std::vector<tri::Vertex> kTetra = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
const std::vector<Ids> kTetraFacets = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};

TEST(DelSelfIntrsct, ChainLinkPairIsFoundAndBothGo) {
  // Two facets hooked into each other like chain links: each has an edge
  // through the other's interior. Both are loose (open on every side). The
  // upright one comes first: after the turn one of its corners lies in the
  // other's box.
  std::vector<tri::Vertex> v = {{0, 0, 0}, {4, 0, 0}, {2.5f, 4, 0},  // in z = 0
                                {2, 2, -1}, {2, 2, 3}, {2, -3, 1}};  // in x = 2
  for (auto& p : v) p = repairtest::Turn(p);
  tri::Tris m = MakeMesh(v, {{3, 4, 5}, {0, 1, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  Vec3 s1{}, s2{};
  EXPECT_EQ(fx.intersectWithFacet(0, 1, s1, s2), 2);
  EXPECT_EQ(fx.getIntrsct(), (std::vector<pair>{{0, 1}}));
  EXPECT_FALSE(fx.DelSelfIntrsct());
  EXPECT_EQ(m.TriCount, 0u);  // both open: both go
}

TEST(DelSelfIntrsct, OnlyTheFacetWithOpenSidesGoes) {
  // A loose facet pierces the tetrahedron's slanted facet from inside. It
  // comes first, so its corner inside passes the box pre-filter.
  std::vector<tri::Vertex> v = kTetra;
  v.push_back({2, 2, 2});
  v.push_back({5, 5, 5});
  v.push_back({5, 4, 4.5f});
  std::vector<Ids> f = {{4, 5, 6}};
  f.insert(f.end(), kTetraFacets.begin(), kTetraFacets.end());
  tri::Tris m = MakeMesh(v, f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_EQ(fx.getIntrsct(), (std::vector<pair>{{0, 4}}));
  EXPECT_EQ(fx.getIntrsctFct({{0, 4}, {0, 4}}), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(fx.DelSelfIntrsct());
  ASSERT_EQ(m.TriCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(fx.CountOpenEdges(i), 0) << i;
  EXPECT_TRUE(repairtest::NbrProblems(fx).empty());
}

TEST(DelSelfIntrsct, FacetsSharingAVertexAreNeverTested) {
  // Facet 1 shares vertex 0 with facet 0 and cuts through it.
  tri::Tris m = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}},
                         {{0, 1, 2}, {0, 3, 4}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  Vec3 s1{}, s2{};
  EXPECT_EQ(fx.intersectWithFacet(0, 1, s1, s2), 2);  // they do cross
  EXPECT_TRUE(fx.getIntrsct().empty());
  // A closed surface is left whole.
  tri::Tris torus = repairtest::Torus(30, 20, 10, 3);
  Fixer ft = NewFixer(torus);
  ft.buildNbrs();
  EXPECT_TRUE(ft.getIntrsct().empty());
}

TEST(DelSelfIntrsct, FacetsTouchingInOnePointStay) {
  // Facet 1's corner rests on facet 0's interior.
  std::vector<tri::Vertex> v = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {1, 2, 1}, {2, 1, 1}};
  for (auto& p : v) p = repairtest::Turn(p);
  tri::Tris m = MakeMesh(v, {{3, 4, 5}, {0, 1, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  Vec3 s1{}, s2{};
  EXPECT_EQ(fx.intersectWithFacet(0, 1, s1, s2), 1);
  EXPECT_FALSE(fx.DelSelfIntrsct());
  EXPECT_EQ(m.TriCount, 2u);
}

TEST(DelSelfIntrsct, CrossingHiddenFromThePreFilterStays) {
  // The chain link in coordinate planes: each facet's box is flat, so no
  // corner of the first lies in the second's box and the pair is never
  // tested.
  tri::Tris m = MakeMesh({{0, 0, 0}, {4, 0, 0}, {2.5f, 4, 0}, {2, 2, -1}, {2, 2, 3}, {2, -3, 1}},
                         {{0, 1, 2}, {3, 4, 5}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  Vec3 s1{}, s2{};
  EXPECT_EQ(fx.intersectWithFacet(0, 1, s1, s2), 2);
  EXPECT_FALSE(fx.DelSelfIntrsct());
  EXPECT_EQ(m.TriCount, 2u);
}

TEST(DelSelfIntrsct, CoplanarOverlapIsNotCounted) {
  // Two overlapping facets in one (tilted) plane, sharing no vertex: they
  // have no crossing segment to judge, also after a real crossing has
  // filled the segment buffers.
  std::vector<tri::Vertex> v = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {5, 1, 0}, {1, 5, 0}};
  for (auto& p : v) p = repairtest::Turn(p);
  tri::Tris m = MakeMesh(v, {{0, 1, 2}, {3, 4, 5}});
  Fixer fx = NewFixer(m);
  Vec3 s1{}, s2{};
  std::vector<tri::Vertex> link = {{0, 0, 0}, {4, 0, 0}, {2.5f, 4, 0}, {2, 2, -1}, {2, 2, 3}, {2, -3, 1}};
  tri::Tris l = MakeMesh(link, {{0, 1, 2}, {3, 4, 5}});
  ASSERT_EQ(NewFixer(l).intersectWithFacet(0, 1, s1, s2), 2);
  EXPECT_EQ(fx.intersectWithFacet(0, 1, s1, s2), 0);
  fx.buildNbrs();
  EXPECT_TRUE(fx.getIntrsct().empty());
}

TEST(GetIntrsctFct, ChoosesByOpenSides) {
  tri::Tris m = MakeMesh({}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  Fixer fx = NewFixer(m);
  fx.nbrs = {{1, 2, 3}, {kNone, 0, 2}, {0, 1, 3}, {kNone, kNone, kNone}};
  struct Case {
    std::vector<pair> pairs;
    std::vector<uint32_t> want;
  } cases[] = {
      {{{0, 1}}, {1}},           // 1 is open, 0 closed
      {{{1, 0}}, {1}},
      {{{0, 2}}, {0, 2}},        // both closed: both
      {{{1, 3}}, {1, 3}},        // both open: both
      {{{2, 3}, {0, 3}, {2, 3}}, {3}},  // repeats collapse
  };
  for (const auto& c : cases) EXPECT_EQ(fx.getIntrsctFct(c.pairs), c.want);
}

}  // namespace
}  // namespace zorv::repair
