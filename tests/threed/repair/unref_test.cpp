#include <gtest/gtest.h>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

TEST(DelUnrefPnts, LastVertexTakesTheFreePlace) {
  // Vertex 1 is unused; vertex 4 (the last) is used twice by facet 1 and
  // once by facet 2, and moves to 1.
  tri::Tris m = MakeMesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                         {{0, 2, 3}, {4, 4, 3}, {2, 4, 3}});
  Fixer fx = NewFixer(m);
  EXPECT_FALSE(fx.DelUnrefPnts());
  EXPECT_EQ(m.V.size(), 4u);
  EXPECT_EQ(m.V[1].X, 1);
  EXPECT_EQ(m.V[1].Y, 1);
  EXPECT_EQ(repairtest::FacetsOf(m), (std::vector<Ids>{{0, 2, 3}, {1, 1, 3}, {2, 1, 3}}));
}

TEST(DelUnrefPnts, RunsOfUnusedVerticesAndTheLastOne) {
  // Unused: 0, 1, 5 (the last) and 3. Positions tell the vertices apart.
  std::vector<tri::Vertex> v;
  for (int i = 0; i < 6; ++i) v.push_back({static_cast<float>(i), 0, 0});
  tri::Tris m = MakeMesh(v, {{2, 4, 2}});
  const auto before = repairtest::Positions(m, 0);
  Fixer fx = NewFixer(m);
  EXPECT_FALSE(fx.DelUnrefPnts());
  EXPECT_EQ(m.V.size(), 2u);
  EXPECT_TRUE(repairtest::MeshProblems(m, true).empty());
  EXPECT_TRUE(repairtest::SamePositions(repairtest::Positions(m, 0), before));
}

TEST(DelUnrefPnts, EmptyMeshDropsEveryVertex) {
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 1, 1}}, {});
  Fixer fx = NewFixer(m);
  EXPECT_FALSE(fx.DelUnrefPnts());
  EXPECT_TRUE(m.V.empty());
}

TEST(DelPnt, Errors) {
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  Fixer fx = NewFixer(m);
  RefLists refs;
  refs.Build(m.T, 2);  // lists for two vertices, three in the store
  EXPECT_EQ(fx.DelPnt(0, refs).message(), "vertex buffer length mismatch");

  // Lists claiming facet 0 uses the last vertex when it does not.
  tri::Tris other = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}});
  RefLists wrong;
  wrong.Build(std::vector<uint32_t>{0, 1, 2}, 3);
  Fixer fo = NewFixer(other);
  EXPECT_EQ(fo.DelPnt(0, wrong).message(),
            "this triangle is expected to contain the last vertex but it doesn't");
}

}  // namespace
}  // namespace zorv::repair
