// The steps that keep a repaired surface closed: closed shells, joining
// nearby open-edge ends, filling holes and winding shells outwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "threed/repair/edges.h"
#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

// Six times the volume the facets enclose, by their winding.
double Volume6(const tri::Tris& m) {
  double v = 0;
  for (size_t i = 0; i + 2 < m.T.size(); i += 3) {
    const tri::Vertex a = m.V[m.T[i]], b = m.V[m.T[i + 1]], c = m.V[m.T[i + 2]];
    v += static_cast<double>(a.Dot(b.Cross(c)));
  }
  return v;
}

// The cube, turned so that no facet lies in a coordinate plane, shifted by d.
tri::Tris TurnedCube(tri::Vertex d, float s = 10) {
  tri::Tris c = repairtest::Cube(s);
  for (auto& p : c.V) p = repairtest::Turn(p).Add(d);
  return c;
}

void ExpectClosed(const Fixer& fx, const std::string& name) {
  const EdgeCounts e = CountEdges(fx.mesh);
  EXPECT_EQ(e.open, 0u) << name;
  EXPECT_EQ(e.nonManifold, 0u) << name;
  for (const auto& p : repairtest::NbrProblems(fx)) ADD_FAILURE() << name << ": " << p;
}

TEST(CountEdges, OpenAndOverShared) {
  tri::Tris cube = repairtest::Cube();
  EXPECT_EQ(CountEdges(cube).open, 0u);
  cube.T.resize(33);
  cube.TriCount = 11;
  EXPECT_EQ(CountEdges(cube).open, 3u);  // one facet gone: its three sides
  tri::Tris fin = repairtest::Cube();
  fin.V.push_back({5, -10, 5});
  fin.T.insert(fin.T.end(), {0, 1, 8});
  fin.TriCount = 13;
  EXPECT_EQ(CountEdges(fin).nonManifold, 1u);
  EXPECT_EQ(CountEdges(fin).open, 2u);
}

TEST(ClosedShells, OnlyClosedConsistentlyWoundShellsCount) {
  // Facets 0-11 a cube, 12-23 a second cube with one facet turned, 24-34 a
  // third cube with a facet missing.
  tri::Tris m = repairtest::Cube();
  repairtest::Append(m, TurnedCube({30, 0, 0}));
  std::swap(m.T[3 * 14 + 1], m.T[3 * 14 + 2]);
  tri::Tris open = TurnedCube({60, 0, 0});
  open.T.resize(33);
  open.TriCount = 11;
  repairtest::Append(m, open);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const std::vector<bool> closed = fx.closedShells();
  ASSERT_EQ(closed.size(), 35u);
  for (uint32_t f = 0; f < 35; ++f) EXPECT_EQ(closed[f], f < 12) << f;
}

TEST(DelSelfIntrsct, CrossingClosedShellsStay) {
  // Two cubes that run into each other, as a part of two bodies is often
  // made: their facets cross, but neither shell is opened.
  tri::Tris m = TurnedCube({0, 0, 0});
  repairtest::Append(m, TurnedCube({4, 3, 2}));
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  ASSERT_FALSE(fx.getIntrsct().empty());  // the crossings are seen
  const auto before = repairtest::FacetsOf(m);
  EXPECT_FALSE(fx.DelSelfIntrsct());
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

TEST(DelSelfIntrsct, LooseFacetThroughAClosedShellGoesAlone) {
  // The loose facet, open on every side, crosses the top of a closed cube:
  // only the loose facet goes.
  tri::Tris m = TurnedCube({0, 0, 0});
  tri::Tris loose = MakeMesh({repairtest::Turn({5, 5, 8}), repairtest::Turn({4, 5, 12}),
                              repairtest::Turn({6, 6, 12})},
                             {{0, 1, 2}});
  repairtest::Append(loose, m);
  Fixer fx = NewFixer(loose);
  fx.buildNbrs();
  ASSERT_FALSE(fx.getIntrsct().empty());
  EXPECT_FALSE(fx.DelSelfIntrsct());
  EXPECT_EQ(loose.TriCount, 12u);
  ExpectClosed(fx, "cube");
}

TEST(FillHoles, CubeMissingFacetsIsClosedWoundLikeItsNeighbours) {
  struct Case {
    std::string name;
    std::vector<uint32_t> drop;  // facets taken out
    uint32_t holes;
  } cases[] = {
      {"one facet", {2}, 1},
      {"a whole face", {2, 3}, 1},
      {"two opposite faces", {0, 1, 2, 3}, 2},
      {"a face and a facet beside it", {2, 3, 5}, 1},
  };
  for (const auto& c : cases) {
    tri::Tris m = repairtest::Cube();
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    fx.DelFacets(c.drop);
    fx.buildNbrs();
    EXPECT_FALSE(fx.FillHoles()) << c.name;
    EXPECT_EQ(fx.holesFilled, c.holes) << c.name;
    EXPECT_EQ(m.TriCount, 12u) << c.name;
    ExpectClosed(fx, c.name);
    // Wound like the rest: the cube still encloses its whole volume,
    // counted positive (outwards).
    EXPECT_NEAR(Volume6(m), 6000.0, 1e-2) << c.name;
  }
}

TEST(FillHoles, TorusCutThroughIsClosedAtBothRims) {
  // A torus with a ring of facets taken out leaves two rims, each a loop
  // of eight corners around the tube.
  tri::Tris torus = repairtest::Torus(12, 8, 20, 5);
  Fixer fx = NewFixer(torus);
  fx.buildNbrs();
  std::vector<uint32_t> band;
  for (uint32_t f = 0; f < 16; ++f) band.push_back(f);  // i = 0: all of one ring
  fx.DelFacets(band);
  fx.buildNbrs();
  ASSERT_EQ(CountEdges(torus).open, 16u);
  EXPECT_FALSE(fx.FillHoles());
  EXPECT_EQ(fx.holesFilled, 2u);
  ExpectClosed(fx, "torus");
}

TEST(FillHoles, LoneFacetIsNotDoubled) {
  tri::Tris m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FillHoles());
  EXPECT_EQ(m.TriCount, 1u);
  EXPECT_EQ(fx.holesFilled, 0u);
}

TEST(FillHoles, PinchedRimsAreFilledApart) {
  // Two holes in a cube's surface meeting at corner 0 only: the walk round
  // the rims comes back to corner 0 and closes each hole on its own.
  tri::Tris m = repairtest::Cube();
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  fx.DelFacets({0, 5});  // (0, 2, 1) bottom and (0, 5, 4) front, sharing corner 0
  fx.buildNbrs();
  ASSERT_EQ(CountEdges(m).open, 6u);
  EXPECT_FALSE(fx.FillHoles());
  EXPECT_EQ(fx.holesFilled, 2u);
  EXPECT_EQ(m.TriCount, 12u);
  ExpectClosed(fx, "pinched");
  EXPECT_NEAR(Volume6(m), 6000.0, 1e-2);
}

// A cone without its base: one rim of n corners around the origin at z 0,
// the apex at (0, 0, h), wound outwards.
tri::Tris OpenCone(uint32_t n, float radius, float h) {
  tri::Tris m;
  m.V.push_back({0, 0, h});
  for (uint32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    m.V.push_back({static_cast<float>(radius * std::cos(a)),
                   static_cast<float>(radius * std::sin(a)), 0});
  }
  for (uint32_t i = 0; i < n; ++i) m.T.insert(m.T.end(), {0, 1 + i, 1 + (i + 1) % n});
  m.TriCount = n;
  return m;
}

TEST(FillHoles, ALargeHoleIsClosedAsAFanAndASmallerOneByEars) {
  // Up to 4000 corners a hole is closed by cutting ears; beyond, as a fan
  // from one corner, so that closing it does not take the square of its
  // corner count.
  struct Case {
    uint32_t corners;
    bool fan;
  } cases[] = {{4000, false}, {4100, true}};
  for (const Case& c : cases) {
    const float radius = 50, h = 10;
    tri::Tris m = OpenCone(c.corners, radius, h);
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.FillHoles()) << c.corners;
    EXPECT_EQ(fx.holesFilled, 1u) << c.corners;
    ASSERT_EQ(m.TriCount, 2 * c.corners - 2) << c.corners;
    ExpectClosed(fx, std::to_string(c.corners) + " corners");
    // Wound like the cone: the base faces down, and the whole encloses the
    // cone's volume, counted positive.
    const double base = 0.5 * c.corners * radius * radius * std::sin(2 * M_PI / c.corners);
    EXPECT_NEAR(Volume6(m), 2 * base * h, 1e-3 * base * h) << c.corners;
    // A fan has one corner in every new facet; ears cut from a round hole
    // have none.
    std::vector<uint32_t> in(m.V.size(), 0);
    for (size_t i = 3 * static_cast<size_t>(c.corners); i < m.T.size(); ++i) ++in[m.T[i]];
    const uint32_t most = *std::max_element(in.begin(), in.end());
    EXPECT_EQ(most == c.corners - 2, c.fan)
        << c.corners << " corners, most facets on one corner " << most;
  }
}

TEST(DelLooseFcts, StrayFacetsBesideASurfaceGo) {
  struct Case {
    std::string name;
    bool withCube;
    std::vector<Ids> loose;  // on vertices 0-5 after the cube's
    uint32_t facets;         // after the step
  } cases[] = {
      {"cube and two strays", true, {{0, 1, 2}, {3, 4, 5}}, 12},
      {"cube and a pair sharing a side", true, {{0, 1, 2}, {2, 1, 3}}, 14},
      {"strays alone stay", false, {{0, 1, 2}, {3, 4, 5}}, 2},
  };
  for (const auto& c : cases) {
    tri::Tris m = c.withCube ? repairtest::Cube() : tri::Tris();
    const auto off = static_cast<uint32_t>(m.V.size());
    for (int i = 0; i < 6; ++i) m.V.push_back({20.0f + i, float(i * i), float(i % 2)});
    for (const Ids& f : c.loose) m.T.insert(m.T.end(), {f[0] + off, f[1] + off, f[2] + off});
    m.TriCount = static_cast<uint32_t>(m.T.size() / 3);
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.DelLooseFcts()) << c.name;
    EXPECT_EQ(m.TriCount, c.facets) << c.name;
    EXPECT_TRUE(repairtest::NbrProblems(fx).empty()) << c.name;
  }
}

TEST(JoinOpenEdges, EndsWithinTheToleranceMeet) {
  // The cube's top corner 6 written twice, once a hair off: the facets on
  // one side of it use the copy, so two pairs of edges do not meet.
  tri::Tris m = repairtest::Cube();
  m.V.push_back({10, 10, std::nextafter(10.0f, 11.0f)});  // 8
  for (uint32_t f : {6u, 7u, 9u}) {  // (1, 2, 6), (1, 6, 5), (2, 7, 6)
    for (int k = 0; k < 3; ++k) {
      if (m.T[3 * f + k] == 6) m.T[3 * f + k] = 8;
    }
  }
  ASSERT_EQ(CountEdges(m).open, 4u);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.JoinOpenEdges());
  EXPECT_EQ(fx.verticesJoined, 1u);
  EXPECT_EQ(m.TriCount, 12u);
  ExpectClosed(fx, "joined");
}

TEST(JoinOpenEdges, EndsFarOutInAMeshWithTinyEdgesAreLeftAlone) {
  // The shortest open edge (a micron) makes the tolerance tiny; a facet
  // 1e20 away then lies too many tolerances out for a grid cell. Found by
  // fuzzing: the cell number overflowed.
  tri::Tris m = MakeMesh({{0, 0, 0}, {1e-6f, 0, 0}, {0, 1e-6f, 0},
                          {1e20f, 0, 0}, {1e20f, 1e19f, 0}, {1e20f, 0, 1e19f},
                          {1e20f, 0, 0}, {1e20f, 1e19f, 0}, {1e20f, 0, 1e19f}},
                         {{0, 1, 2}, {3, 4, 5}, {8, 7, 6}});
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const auto before = repairtest::FacetsOf(m);
  EXPECT_FALSE(fx.JoinOpenEdges());
  EXPECT_EQ(fx.verticesJoined, 0u);
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

TEST(JoinOpenEdges, EndsFartherApartStayApart) {
  // A cube with a facet missing: its rim's corners are a whole edge apart.
  tri::Tris m = repairtest::Cube();
  m.T.resize(33);
  m.TriCount = 11;
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  const auto before = repairtest::FacetsOf(m);
  EXPECT_FALSE(fx.JoinOpenEdges());
  EXPECT_EQ(fx.verticesJoined, 0u);
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

TEST(OrientFacets, ShellsAreWoundOneWayAndOutwards) {
  struct Case {
    std::string name;
    std::vector<uint32_t> turn;  // facets of the first cube turned first
    bool inside;                 // whole cube turned inside out
  } cases[] = {
      {"one facet turned", {4}, false},
      {"most facets turned", {0, 1, 2, 3, 4, 5, 6, 7}, false},
      {"inside out", {}, true},
      {"sound", {}, false},
  };
  for (const auto& c : cases) {
    tri::Tris m = repairtest::Cube();
    for (uint32_t f : c.turn) std::swap(m.T[3 * f + 1], m.T[3 * f + 2]);
    if (c.inside) {
      for (uint32_t f = 0; f < 12; ++f) std::swap(m.T[3 * f + 1], m.T[3 * f + 2]);
    }
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.OrientFacets()) << c.name;
    EXPECT_NEAR(Volume6(m), 6000.0, 1e-2) << c.name;
    const std::vector<bool> closed = fx.closedShells();
    for (uint32_t f = 0; f < 12; ++f) EXPECT_TRUE(closed[f]) << c.name << " " << f;
    if (c.name == "sound") {
      EXPECT_EQ(fx.facetsFlipped, 0u);
    }
  }
}

TEST(OrientFacets, CavityFacesInwardsAndBodyInItOutwards) {
  // A 30-unit box, a 20-unit cavity in it and a 10-unit body in the
  // cavity: all three wound outwards as given. The cavity is turned to face
  // into the box's material; the body inside it faces out again.
  tri::Tris m = repairtest::Cube(30);
  tri::Tris cavity = repairtest::Cube(20);
  for (auto& p : cavity.V) p = p.Add({5, 5, 5});
  tri::Tris body = repairtest::Cube(10);
  for (auto& p : body.V) p = p.Add({10, 10, 10});
  repairtest::Append(m, cavity);
  repairtest::Append(m, body);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.OrientFacets());
  EXPECT_EQ(fx.facetsFlipped, 12u);
  EXPECT_NEAR(Volume6(m), 6.0 * (27000 - 8000 + 1000), 1);
  // Run again: nothing left to turn.
  fx.facetsFlipped = 0;
  EXPECT_FALSE(fx.OrientFacets());
  EXPECT_EQ(fx.facetsFlipped, 0u);
}

TEST(OrientFacets, CrossingShellsBothFaceOutwards) {
  // Two cubes that run into each other: one's corner lies inside the other,
  // but neither is a cavity of the other.
  tri::Tris m = TurnedCube({0, 0, 0});
  repairtest::Append(m, TurnedCube({4, 3, 2}));
  const auto before = repairtest::FacetsOf(m);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.OrientFacets());
  EXPECT_EQ(repairtest::FacetsOf(m), before);
}

TEST(FixDgnrt, VanishedSideInAClosedSurfaceIsCollapsed) {
  // The cube's top corner 6 is split into 6 and 8, a float step above it;
  // two slivers (7, 6, 8) and (6, 5, 8) close the seam. Collapsing the
  // vanished side 6-8 takes both slivers out and joins the facets around.
  tri::Tris m = repairtest::Cube();
  m.V.push_back({10, 10, std::nextafter(10.0f, 11.0f)});  // 8
  for (uint32_t f : {6u, 7u, 9u}) {
    for (int k = 0; k < 3; ++k) {
      if (m.T[3 * f + k] == 6) m.T[3 * f + k] = 8;
    }
  }
  m.T.insert(m.T.end(), {7, 6, 8, 6, 5, 8});
  m.TriCount = 14;
  ASSERT_EQ(CountEdges(m).open, 0u);
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.FixDgnrt());
  EXPECT_EQ(m.TriCount, 12u);
  EXPECT_EQ(fx.sliversCollapsed, 2u);
  ExpectClosed(fx, "collapsed");
  EXPECT_NEAR(Volume6(m), 6000.0, 1e-2);
}

TEST(Fix, BrokenSurfacesComeOutClosed) {
  struct Case {
    std::string name;
    tri::Tris mesh;
    uint32_t facets;
  };
  tri::Tris missing = repairtest::Cube();
  missing.T.erase(missing.T.begin() + 9, missing.T.begin() + 12);  // (4, 6, 7)
  missing.TriCount = 11;
  tri::Tris crossing = TurnedCube({0, 0, 0});
  repairtest::Append(crossing, TurnedCube({4, 3, 2}));
  tri::Tris turned = repairtest::Torus(10, 6, 20, 5);
  for (uint32_t f = 0; f < 120; f += 7) std::swap(turned.T[3 * f + 1], turned.T[3 * f + 2]);
  Case cases[] = {
      {"cube missing a facet", std::move(missing), 12},
      {"crossing cubes", std::move(crossing), 24},
      {"torus with turned facets", std::move(turned), 120},
  };
  for (auto& c : cases) {
    Fixer fx = NewFixer(c.mesh);
    fx.buildNbrs();
    EXPECT_FALSE(fx.Fix()) << c.name;
    EXPECT_EQ(c.mesh.TriCount, c.facets) << c.name;
    ExpectClosed(fx, c.name);
    EXPECT_GT(Volume6(c.mesh), 0) << c.name;
  }
}

}  // namespace
}  // namespace zorv::repair
