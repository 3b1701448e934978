#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "threed/repair/bbox.h"
#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"
#include "threed/repair/repair_helpers.h"
#include "threed/repair/segment_box.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

TEST(Bbox, EmptyAddAndEnds) {
  bbox b = NewBboxEmpty();
  EXPECT_EQ(b.MinX, std::numeric_limits<float>::max());
  EXPECT_EQ(b.MaxZ, -std::numeric_limits<float>::max());
  b = NewBbox({1, 5, -2}, {3, 0, 4}, {2, 2, 2});
  EXPECT_EQ(b.MinX, 1);
  EXPECT_EQ(b.MaxX, 3);
  EXPECT_EQ(b.MinY, 0);
  EXPECT_EQ(b.MaxY, 5);
  EXPECT_EQ(b.LengthZ(), 6);
  EXPECT_EQ(b.GetCenter().Z, 1);
  EXPECT_TRUE(b.IsInBox({1, 0, -2}));  // ends included
  EXPECT_TRUE(b.IsInBox({3, 5, 4}));
  EXPECT_FALSE(b.IsInBox({3.0001f, 5, 4}));
  b.Add({std::numeric_limits<float>::quiet_NaN(), 0, 0});
  EXPECT_TRUE(std::isnan(b.MinX));  // NaN shows in the box
}

TEST(IntrSegment3Box3, SeparatingAxes) {
  const bbox box{0, 0, 0, 2, 2, 2};
  struct Case {
    const char* name;
    tri::Vertex p, q;
    bool want;
  } cases[] = {
      {"through the middle", {-1, 1, 1}, {3, 1, 1}, true},
      {"inside", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, true},
      {"beside", {-1, 3, 1}, {3, 3, 1}, false},
      {"stops short", {-3, 1, 1}, {-1, 1, 1}, false},
      {"diagonal past a corner", {1.5f, 3, 1}, {3, 1.5f, 1}, false},
      {"diagonal through a corner region", {1.5f, 2.4f, 1}, {2.4f, 1.5f, 1}, true},
      {"touching a face", {2, 1, 1}, {4, 1, 1}, true},
      {"zero length inside", {1, 1, 1}, {1, 1, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((IntrSegment3Box3{NewSegment3(c.p, c.q), NewBox3(box)}.Test()), c.want) << c.name;
  }
}

TEST(FacetGrid, OneFacetOneCellNoPair) {
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {{0, 1, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_TRUE(fx.getIntrsct().empty());
  EXPECT_EQ(fx.grid.CtGridsX * fx.grid.CtGridsY * fx.grid.CtGridsZ, 1u);
  EXPECT_EQ(fx.grid.Cells.At(0, 0, 0).Data, (std::vector<uint32_t>{0}));
  EXPECT_EQ(fx.grid.MinX, -0.5f);
  EXPECT_EQ(fx.grid.GridLenX, 2);
}

TEST(FacetGrid, EmptyMeshHasNoCells) {
  tri::Tris m;
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_TRUE(fx.getIntrsct().empty());
  EXPECT_TRUE(fx.grid.Cells.Cells.empty());
}

TEST(FacetGrid, FlatModelIsSizedByArea) {
  // 2 * 40 * 40 facets over 40 x 40 units, all at z = 3.
  std::vector<tri::Vertex> v;
  std::vector<Ids> f;
  for (uint32_t y = 0; y <= 40; ++y) {
    for (uint32_t x = 0; x <= 40; ++x) v.push_back({float(x), float(y), 3});
  }
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      const uint32_t a = y * 41 + x;
      f.push_back({a, a + 1, a + 42});
      f.push_back({a, a + 42, a + 41});
    }
  }
  tri::Tris m = MakeMesh(v, f);
  Fixer fx = NewFixer(m);
  fx.grid.CtElements = m.TriCount;
  fx.calcGridLen(10, 10000000);
  // d = sqrt(10 * 1600 / 3200) = sqrt(5): 40 / 2.236 = 17.9 cells a side.
  EXPECT_EQ(fx.grid.CtGridsX, 17u);
  EXPECT_EQ(fx.grid.CtGridsY, 17u);
  EXPECT_EQ(fx.grid.CtGridsZ, 1u);
}

TEST(FacetGrid, SolidModelHasAboutOneCellPerTenFacets) {
  tri::Tris m = repairtest::Torus(60, 40, 20, 6);  // 4800 facets
  Fixer fx = NewFixer(m);
  fx.grid.CtElements = m.TriCount;
  fx.calcGridLen(10, 10000000);
  const uint32_t cells = fx.grid.CtGridsX * fx.grid.CtGridsY * fx.grid.CtGridsZ;
  EXPECT_GE(cells, 480u / 4);
  EXPECT_LE(cells, 480u);
}

TEST(FacetGrid, NearlyFlatModelNeverGetsMoreCellsThanFacets) {
  // 100 x 100 units with a height of 1e-4: the volume rule alone would ask
  // for about 4600 x 4600 cells for these 20000 facets.
  std::vector<tri::Vertex> v;
  std::vector<Ids> f;
  for (uint32_t y = 0; y <= 100; ++y) {
    for (uint32_t x = 0; x <= 100; ++x) v.push_back({float(x), float(y), (x + y) % 2 ? 1e-4f : 0});
  }
  for (uint32_t y = 0; y < 100; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      const uint32_t a = y * 101 + x;
      f.push_back({a, a + 1, a + 102});
      f.push_back({a, a + 102, a + 101});
    }
  }
  tri::Tris m = MakeMesh(v, f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_TRUE(fx.getIntrsct().empty());
  const uint64_t cells =
      uint64_t{fx.grid.CtGridsX} * fx.grid.CtGridsY * fx.grid.CtGridsZ;
  EXPECT_LE(cells, m.TriCount);
  EXPECT_GE(cells, 100u);
  EXPECT_EQ(fx.grid.CtGridsZ, 1u);
}

TEST(FacetGrid, PointOutsideTheGridStopsWithTheMessage) {
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  fx.getIntrsct();
  try {
    fx.PosOnGrd({0, 0, 50});
    FAIL() << "no stop";
  } catch (const InvariantError& e) {
    EXPECT_STREQ(e.what(), "position of point (0, 0, 50) on grid is out-of-range");
  }
  EXPECT_THROW(fx.PosOnGrd({std::numeric_limits<float>::quiet_NaN(), 0, 0}), InvariantError);
  // The model's own corners are inside, on both far faces.
  EXPECT_NO_THROW(fx.PosOnGrd({10, 10, 10}));
  EXPECT_NO_THROW(fx.PosOnGrd({0, 0, 0}));
}

TEST(FacetGrid, HugeCoordinatesStillFitTheGrid) {
  // At 3e7 units the half-unit margin is lost to float32 rounding; the far
  // corners must still land in the last cells instead of stopping the run.
  tri::Tris m = repairtest::Cube(3e7f);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_NO_THROW(fx.getIntrsct());
  const auto far = fx.PosOnGrd({3e7f, 3e7f, 3e7f});
  EXPECT_EQ(far[0], fx.grid.CtGridsX - 1);
  EXPECT_NO_THROW(fx.Fix());
  EXPECT_EQ(m.TriCount, 12u);
}

TEST(FacetGrid, FacetsGoToTheCellsTheirCornersOrEdgesReach) {
  // A 5 x 5 x 1 grid chosen by hand over [0, 10]^2 (cells 2.2 wide from
  // -0.5): a long thin facet along the bottom row, and a big facet whose
  // interior alone covers the centre cell.
  tri::Tris m = MakeMesh({{0.2f, 0.2f, 0}, {9.8f, 0.5f, 0}, {0.2f, 0.9f, 0},
                          {0, 0, 0}, {10, 0, 0}, {5, 10, 0}},
                         {{0, 1, 2}, {3, 4, 5}});
  Fixer fx = NewFixer(m);
  fx.grid.CtGridsX = fx.grid.CtGridsY = 5;
  fx.grid.CtGridsZ = 1;
  fx.rebuildGrid();
  ASSERT_EQ(fx.grid.CtGridsX, 5u);
  EXPECT_FLOAT_EQ(fx.grid.GridLenX, 2.2f);
  auto has = [&](uint32_t x, uint32_t y, uint32_t f) {
    const auto& d = fx.grid.Cells.At(x, y, 0).Data;
    return std::find(d.begin(), d.end(), f) != d.end();
  };
  for (uint32_t x = 0; x < 5; ++x) {
    EXPECT_TRUE(has(x, 0, 0)) << x;
    EXPECT_FALSE(has(x, 1, 0)) << x;
  }
  EXPECT_TRUE(has(2, 4, 1));   // the apex
  EXPECT_TRUE(has(1, 2, 1));   // the left edge
  EXPECT_TRUE(has(3, 2, 1));   // the right edge
  EXPECT_FALSE(has(2, 2, 1));  // no corner or edge in the centre cell
  EXPECT_FALSE(has(0, 4, 1));  // nor in a corner cell outside the facet
}

}  // namespace
}  // namespace zorv::repair
