#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;
using repairtest::MakeMesh;

const std::vector<tri::Vertex> kTetra = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
const std::vector<Ids> kTetraFacets = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};

tri::Tris TetraWith(std::vector<tri::Vertex> extraV, std::vector<Ids> extraF) {
  std::vector<tri::Vertex> v = kTetra;
  v.insert(v.end(), extraV.begin(), extraV.end());
  std::vector<Ids> f = kTetraFacets;
  f.insert(f.end(), extraF.begin(), extraF.end());
  return MakeMesh(v, f);
}

void ExpectSound(const Fixer& fx, const std::string& name) {
  for (const auto& p : repairtest::NbrProblems(fx)) ADD_FAILURE() << name << ": " << p;
  for (const auto& p : repairtest::MeshProblems(fx.mesh, true)) ADD_FAILURE() << name << ": " << p;
  for (uint32_t f = 0; f < fx.mesh.TriCount; ++f) {
    EXPECT_FALSE(fx.HasRepeatedId(f)) << name << ": facet " << f;
  }
}

TEST(Fix, SmallMeshes) {
  const float next = std::nextafter(1.0f, 2.0f);
  struct Case {
    std::string name;
    std::function<tri::Tris()> make;
    uint32_t facets;  // after the repair
    size_t vertices;
  } cases[] = {
      {"closed cube", [] { return repairtest::Cube(); }, 12, 8},
      {"single facet", [] { return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); }, 1, 3},
      {"empty", [] { return tri::Tris(); }, 0, 0},
      // The fin goes; the facet it hung on to is then loose and goes too.
      {"fin on a solid edge",
       [] { return TetraWith({{5, -10, 5}, {-5, -10, 0}}, {{0, 1, 4}, {0, 4, 5}}); }, 4, 4},
      // The flap and the two solid facets on its edge go; the hole they
      // leave in the solid is filled again.
      {"loose flap on a solid edge", [] { return TetraWith({{5, -10, 5}}, {{0, 1, 4}}); }, 4, 4},
      {"two solids on one edge",
       [] {
         return TetraWith({{0, -10, 0}, {0, 0, -10}},
                          {{0, 4, 1}, {0, 1, 5}, {0, 5, 4}, {1, 4, 5}});
       },
       // The four facets on the shared edge go. The first hole is filled
       // along that edge again; the second could only be closed by a third
       // facet on it, so it stays open (repair mode then keeps the input).
       6, 6},
      {"(4, 4, 9)",
       [] {
         tri::Tris t = repairtest::Cube();
         t.V.push_back({20, 20, 20});  // 8
         t.V.push_back({21, 20, 20});  // 9
         t.T.insert(t.T.end(), {8, 8, 9});
         t.TriCount = 13;
         return t;
       },
       12, 8},
      {"flat facet re-split with its neighbour",
       [] {
         return MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {2, 2, 0}},
                         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {3, 2, 5}});
       },
       // Four facets re-split, and the open sheet's rim closed behind it.
       8, 6},
      {"flat facet on an open border",
       [] { return MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}, {1, 0, 3}}); },
       1, 3},
      {"collapsed side",
       [next] {
         return MakeMesh({{1, 0, 0}, {next, 0, 0}, {0, 1, 0}, {2, 2, 0}, {-1, -1, 0}},
                         {{0, 1, 2}, {2, 1, 3}, {0, 2, 4}});
       },
       // The vanished side's two corners become one; the two facets left
       // are closed behind with two more.
       4, 4},
      {"duplicates (5, 9, 12) and (12, 9, 5)",
       [] {
         std::vector<tri::Vertex> v(13);
         for (size_t i = 0; i < v.size(); ++i) v[i] = {float(i), float(i * i), float(i % 3)};
         return MakeMesh(v, {{5, 9, 12}, {1, 2, 3}, {12, 9, 5}});
       },
       2, 6},
      {"unreferenced vertex before the last",
       [] {
         tri::Tris t = repairtest::Cube();
         t.V.insert(t.V.begin() + 2, tri::Vertex{50, 50, 50});
         for (uint32_t& id : t.T) id += id >= 2 ? 1 : 0;
         return t;
       },
       12, 8},
      {"loose facet through a solid",
       [] {
         // Listed first, so its corner inside the solid passes the box
         // pre-filter against the slanted facet.
         tri::Tris t = TetraWith({{2, 2, 2}, {5, 5, 5}, {5, 4, 4.5f}}, {});
         t.T.insert(t.T.begin(), {4, 5, 6});
         t.TriCount = 5;
         return t;
       },
       4, 4},
      {"chain-link facets",
       [] {
         std::vector<tri::Vertex> v = {{2, 2, -1}, {2, 2, 3}, {2, -3, 1},
                                       {0, 0, 0},  {4, 0, 0}, {2.5f, 4, 0}};
         for (auto& p : v) p = repairtest::Turn(p);
         return MakeMesh(v, {{0, 1, 2}, {3, 4, 5}});
       },
       0, 0},
      {"facet touching a solid in one point",
       [] {
         // The loose facet's corner rests on the slanted facet's middle.
         return TetraWith({{10.f / 3, 10.f / 3, 10.f / 3}, {6, 6, 5}, {6, 5, 6}}, {{4, 5, 6}});
       },
       // It does not cross the solid, but it is loose beside it and goes.
       4, 4},
  };
  for (const auto& c : cases) {
    tri::Tris m = c.make();
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.Fix()) << c.name;
    EXPECT_EQ(m.TriCount, c.facets) << c.name;
    EXPECT_EQ(m.V.size(), c.vertices) << c.name;
    ExpectSound(fx, c.name);
  }
}

TEST(Fix, ClosedCubeIsUntouchedAndKeepsItsOrder) {
  tri::Tris m = repairtest::Cube();
  const auto facets = repairtest::FacetsOf(m);
  const auto positions = m.V;
  Fixer fx = NewFixer(m);
  fx.buildNbrs();
  EXPECT_FALSE(fx.Fix());
  EXPECT_EQ(repairtest::FacetsOf(m), facets);
  ASSERT_EQ(m.V.size(), positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_TRUE(repairtest::SamePositions({m.V[i], m.V[i], m.V[i]},
                                          {positions[i], positions[i], positions[i]}));
  }
  for (const Nbrs& e : fx.nbrs) {
    for (uint32_t g : e) EXPECT_NE(g, kNone);
  }
}

// Sides shared by other than exactly two facets: an open or over-shared
// edge of what should be a closed surface.
std::vector<std::string> OpenSides(const tri::Tris& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> sharing;
  for (uint32_t f = 0; f < m.TriCount; ++f) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = m.T[3 * f + k], b = m.T[3 * f + (k + 1) % 3];
      ++sharing[{std::min(a, b), std::max(a, b)}];
    }
  }
  std::vector<std::string> out;
  for (const auto& [side, n] : sharing) {
    if (n != 2) {
      out.push_back(std::to_string(side.first) + "-" + std::to_string(side.second) + " shared by " +
                    std::to_string(n));
    }
  }
  return out;
}

// Copies of facets go before over-shared sides are looked at, so a mesh whose
// only fault is duplication keeps every original facet and no hole opens.
TEST(Fix, CopiesGoAndTheSurfaceStaysClosed) {
  struct Case {
    std::string name;
    std::function<tri::Tris()> make;
  };
  const Case cases[] = {
      {"one copy in a cube",
       [] {
         tri::Tris m = repairtest::Cube();
         m.T.insert(m.T.end(), {4, 7, 6});
         m.TriCount = 13;
         return m;
       }},
      {"a mirrored copy in a cube",
       [] {
         tri::Tris m = repairtest::Cube();
         m.T.insert(m.T.end(), {6, 7, 4});
         m.TriCount = 13;
         return m;
       }},
      {"every facet of a torus twice",
       [] {
         tri::Tris m = repairtest::Torus(24, 16, 10, 3);
         const std::vector<uint32_t> once = m.T;
         m.T.insert(m.T.end(), once.begin(), once.end());
         m.TriCount *= 2;
         return m;
       }},
  };
  for (const Case& c : cases) {
    tri::Tris m = c.make();
    const uint32_t before = m.TriCount;
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.Fix()) << c.name;
    const uint32_t expected = c.name.find("twice") != std::string::npos ? before / 2 : before - 1;
    EXPECT_EQ(m.TriCount, expected) << c.name;
    for (const auto& p : OpenSides(m)) ADD_FAILURE() << c.name << ": " << p;
    ExpectSound(fx, c.name);
  }
}

TEST(Fix, StoreOutOfStepIsAnError) {
  tri::Tris m = repairtest::Cube();
  m.TriCount = 13;
  Fixer fx = NewFixer(m);
  EXPECT_EQ(fx.Fix().message(), "the mesh holds 36 vertex ids for 13 facets");
}

// A closed torus with random damage: holes, copies (some mirrored),
// repeated ids, flat facets, out-of-range ids, stray crossing facets and
// unused vertices. Whatever the repair chooses to keep, the result must be
// sound.
TEST(Fix, DamagedMeshesComeOutSound) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    tri::Tris m = repairtest::Torus(24, 16, 10, 3);
    std::vector<Ids> f = repairtest::FacetsOf(m);
    const uint32_t nv = static_cast<uint32_t>(m.V.size());
    for (int i = 0; i < 8; ++i) f.erase(f.begin() + pick(static_cast<uint32_t>(f.size())));
    for (int i = 0; i < 10; ++i) {
      Ids c = f[pick(static_cast<uint32_t>(f.size()))];
      if (i % 2) std::swap(c[0], c[2]);
      f.push_back(c);
    }
    for (int i = 0; i < 5; ++i) {
      const uint32_t a = pick(nv);
      f.push_back({a, a, pick(nv)});
    }
    for (int i = 0; i < 5; ++i) {
      // A flat facet across an existing edge: its third corner is the
      // edge's midpoint, a new vertex.
      const Ids e = f[pick(static_cast<uint32_t>(f.size()))];
      const tri::Vertex mid = m.V[e[0]].Lerp(m.V[e[1]], 0.5f);
      m.V.push_back(mid);
      f.push_back({e[1], e[0], static_cast<uint32_t>(m.V.size() - 1)});
    }
    f.push_back({0, 1, nv + 1000});
    for (int i = 0; i < 4; ++i) {
      // Stray facets through the tube.
      const tri::Vertex a = m.V[pick(nv)];
      m.V.push_back(a.MulScalar(0.7f));
      m.V.push_back(a.MulScalar(1.3f).Add({0, 0, 0.5f}));
      m.V.push_back(a.MulScalar(1.3f).Add({0.5f, 0, -0.5f}));
      const uint32_t b = static_cast<uint32_t>(m.V.size() - 3);
      f.push_back({b, b + 1, b + 2});
    }
    m.V.push_back({99, 99, 99});  // never used
    std::shuffle(f.begin(), f.end(), rng);
    m = MakeMesh(m.V, f);

    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    ASSERT_FALSE(fx.Fix()) << seed;
    EXPECT_GT(m.TriCount, 24u * 16 * 2 * 3 / 4) << seed;
    ExpectSound(fx, "seed " + std::to_string(seed));
    // No two facets with the same corners survive.
    auto facets = repairtest::FacetsOf(m);
    for (auto& t : facets) std::sort(t.begin(), t.end());
    std::sort(facets.begin(), facets.end());
    EXPECT_EQ(std::adjacent_find(facets.begin(), facets.end()), facets.end()) << seed;
  }
}

}  // namespace
}  // namespace zorv::repair
