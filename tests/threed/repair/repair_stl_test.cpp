#include "threed/repair/repair_stl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "slicer/slice/tris.h"
#include "threed/load.h"
#include "threed/mesh/mesh_fixtures.h"
#include "threed/repair/edges.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  Error err;
  std::string out;  // standard output
};

Outcome RunRepair(const std::string& path) {
  testing::internal::CaptureStdout();
  Outcome o;
  o.err = repairSTL(path);
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

// What the slicer makes of a mesh file, layer by layer: whether the layer
// needed no chain repair, and its contours (filled or a hole, area to a
// thousandth), in a fixed order. Two files with the same outlines give the
// same frames, however their facets are cut.
struct Contour {
  bool filled;
  long area;
  auto operator<=>(const Contour&) const = default;
};
struct Layer {
  bool clean;
  std::vector<Contour> contours;
  bool operator==(const Layer&) const = default;
};

void PrintTo(const Layer& l, std::ostream* os) {
  *os << (l.clean ? "clean" : "repaired") << " [";
  for (const Contour& c : l.contours) *os << (c.filled ? " +" : " -") << c.area;
  *os << " ]";
}

struct Collect {
  std::vector<Contour> contours;
  void SegmentDraw(const point::Points& p, bool filled) {
    double twice = 0;
    for (const auto& s : p) twice += double(s.X1) * s.Y2 - double(s.X2) * s.Y1;
    contours.push_back({filled, std::lround(std::fabs(twice) / 2 * 1000)});
  }
};

std::vector<Layer> Slices(const std::string& path, int layers) {
  auto [model, err] = threed::Load(path);
  EXPECT_FALSE(err) << path;
  tri::Tris& store = model.Tris();
  store.SortByZ();
  float lo = INFINITY, hi = -INFINITY;
  for (const auto& p : store.V) {
    lo = std::min(lo, p.Z);
    hi = std::max(hi, p.Z);
  }
  slice::Tris tris(store);
  std::vector<Layer> out;
  uint32_t first = 0, last = 0;
  for (int i = 0; i < layers; ++i) {
    const float z = lo + (hi - lo) * (i + 0.5f) / layers;
    std::tie(first, last) = tris.SameHeight(z, first, last);
    Collect c;
    const bool clean = tris.SliceLayer(c, i, z, first, last);
    std::sort(c.contours.begin(), c.contours.end());
    out.push_back({clean, std::move(c.contours)});
  }
  return out;
}

repair::EdgeCounts EdgesOf(const std::string& path) {
  auto [model, err] = threed::Load(path);
  EXPECT_FALSE(err) << path;
  tri::Tris& t = model.Tris();
  t.TriCount = static_cast<uint32_t>(t.T.size() / 3);
  return repair::CountEdges(t);
}

std::vector<meshtest::Facet> Turned(std::vector<meshtest::Facet> facets, tri::Vertex shift = {}) {
  for (auto& f : facets) {
    for (auto& p : f) p = repairtest::Turn(p).Add(shift);
  }
  return facets;
}

TEST(RepairSTL, CleanModelIsWrittenBackAndReloads) {
  meshtest::LogCapture log;
  const std::string path =
      meshtest::WriteFile("repair/cube.stl", meshtest::BinarySTL(meshtest::Cube()));
  fs::remove(path + ".repaired.stl");
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_EQ(o.out,
            "repair mesh: 12 facets in, 12 out; 0 open edges before, 0 after; 0 slivers "
            "collapsed, 0 holes filled; written to " + path + ".repaired.stl\n");
  ASSERT_TRUE(fs::exists(path + ".repaired.stl"));
  EXPECT_FALSE(fs::exists(path + ".repaired.stl.tmp"));

  auto [before, e1] = threed::Load(path);
  auto [after, e2] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(e1);
  ASSERT_FALSE(e2);
  ASSERT_EQ(after.Tris().Len(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_TRUE(meshtest::SameFacet(before.Tris().Tri(i), after.Tris().Tri(i))) << i;
  }
  EXPECT_TRUE(log.Has("Repair", "Notice", "Start fixing self-intersections"));
  EXPECT_TRUE(log.Has("Repair", "Notice", "End deleting unreferenced points"));
}

TEST(RepairSTL, DamagedModelComesOutClosed) {
  // A turned cube (so its facets' boxes are not flat), a loose facet
  // through its top listed first, and a flat facet on its own.
  std::vector<meshtest::Facet> facets = {
      {tri::Vertex{5, 5, 8}, {4, 5, 12}, {6, 6, 12}}};
  for (const auto& f : meshtest::Cube()) facets.push_back(f);
  facets.push_back({tri::Vertex{20, 0, 0}, {21, 0, 0}, {22, 0, 0}});
  for (auto& f : facets) {
    for (auto& p : f) p = repairtest::Turn(p);
  }
  const std::string path = meshtest::WriteFile("repair/damaged.stl", meshtest::AsciiSTL(facets));
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  auto [after, err] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(err);
  ASSERT_EQ(after.Tris().Len(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    // Only the cube's facets are left: every corner is a cube corner.
    for (const auto& p : after.Tris().Tri(i)) {
      EXPECT_LT(p.Distance(repairtest::Turn({5, 5, 5})), 8.7f) << i;
    }
  }
}

TEST(RepairSTL, ObjModelIsWrittenAsStl) {
  // The cube as an OBJ file.
  std::string obj;
  for (const auto& p : std::vector<tri::Vertex>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                                {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}}) {
    obj += "v " + std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(p.Z) + "\n";
  }
  obj += "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
         "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
  const std::string path = meshtest::WriteFile("repair/cube.obj", obj);
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  auto [after, err] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(err);
  EXPECT_EQ(after.Tris().Len(), 12u);
}

// A file that holds no facet (an empty mesh, or text that is not a mesh at
// all) is refused: an empty "repaired" mesh beside it would pass for a
// result.
TEST(RepairSTL, FileWithoutFacetsWritesNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"repair/empty.stl", meshtest::BinarySTL({})},
      {"repair/notes.stl", "these are my notes about the part, not a mesh\n"},
  };
  for (const auto& [name, content] : cases) {
    const std::string path = meshtest::WriteFile(name, content);
    fs::remove(path + ".repaired.stl");
    const Outcome o = RunRepair(path);
    EXPECT_TRUE(o.err) << name;
    EXPECT_NE(o.out.find("holds no facet"), std::string::npos) << o.out;
    EXPECT_FALSE(fs::exists(path + ".repaired.stl")) << name;
    EXPECT_FALSE(fs::exists(path + ".repaired.stl.tmp")) << name;
  }
}

// Every facet stored twice: the repair keeps each once and the surface stays
// closed; the summary names facets in and out.
TEST(RepairSTL, DuplicatedMeshComesOutWhole) {
  const auto cube = meshtest::Cube();
  auto twice = cube;
  twice.insert(twice.end(), cube.begin(), cube.end());
  const std::string path = meshtest::WriteFile("repair/twice.stl", meshtest::BinarySTL(twice));
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_NE(o.out.find("24 facets in, 12 out; 0 open edges before, 0 after"), std::string::npos)
      << o.out;
  auto [after, err] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(err);
  EXPECT_EQ(after.Tris().Len(), 12u);
}

// Two closed cubes that run into each other are one part of two bodies: the
// repair leaves both whole, and the part slices exactly as before.
TEST(RepairSTL, IntersectingClosedCubesStayClosedAndSliceTheSame) {
  auto facets = Turned(meshtest::Cube());
  const auto second = Turned(meshtest::Cube(), {4, 3, 2});
  facets.insert(facets.end(), second.begin(), second.end());
  const std::string path = meshtest::WriteFile("repair/crossing.stl", meshtest::BinarySTL(facets));
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_NE(o.out.find("repair mesh: 24 facets in, 24 out; 0 open edges before, 0 after; "
                       "0 slivers collapsed, 0 holes filled"),
            std::string::npos)
      << o.out;
  const std::string out = path + ".repaired.stl";
  const repair::EdgeCounts e = EdgesOf(out);
  EXPECT_EQ(e.open, 0u);
  EXPECT_EQ(e.nonManifold, 0u);
  const auto before = Slices(path, 40);
  const auto after = Slices(out, 40);
  EXPECT_EQ(before, after);
  for (const Layer& l : after) EXPECT_TRUE(l.clean);
}

// A cube with one facet missing is closed again with one facet, wound
// outwards like the others.
TEST(RepairSTL, CubeMissingAFacetComesOutClosed) {
  auto facets = meshtest::Cube();
  const meshtest::Facet gone = facets[2];
  facets.erase(facets.begin() + 2);
  const std::string path = meshtest::WriteFile("repair/missing.stl", meshtest::BinarySTL(facets));
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_NE(o.out.find("repair mesh: 11 facets in, 12 out; 3 open edges before, 0 after; "
                       "0 slivers collapsed, 1 hole filled"),
            std::string::npos)
      << o.out;
  auto [after, err] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(err);
  ASSERT_EQ(after.Tris().Len(), 12u);
  EXPECT_EQ(EdgesOf(path + ".repaired.stl").open, 0u);
  // The new facet lies in the missing one's place (the top) and faces up.
  const tri::Vertex up = tri::Normal(gone[0], gone[1], gone[2]);
  int top = 0;
  for (size_t i = 0; i < 12; ++i) {
    const auto t = after.Tris().Tri(i);
    if (t[0].Z == 10 && t[1].Z == 10 && t[2].Z == 10) {
      ++top;
      EXPECT_GT(tri::Normal(t[0], t[1], t[2]).Dot(up), 0.99f) << i;
    }
  }
  EXPECT_EQ(top, 2);
}

// A closed cube with a sliver of no area in its surface stays closed: the
// sliver is collapsed or split away with its neighbour, never cut out.
TEST(RepairSTL, SliverInAClosedSurfaceStaysClosed) {
  const tri::Vertex p[8] = {{0, 0, 0},  {10, 0, 0},  {10, 10, 0},  {0, 10, 0},
                            {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  auto cubeWith = [&](std::vector<std::array<int, 3>> replace, std::vector<meshtest::Facet> add,
                      tri::Vertex extra) {
    // Facets of the cube by corner; index 8 is the extra corner.
    std::vector<std::array<int, 3>> f = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                         {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                         {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (size_t i = 0; i < replace.size(); i += 2) {
      std::replace(f.begin(), f.end(), replace[i], replace[i + 1]);
    }
    std::vector<meshtest::Facet> out;
    auto at = [&](int k) { return k == 8 ? extra : p[k]; };
    for (const auto& t : f) out.push_back({at(t[0]), at(t[1]), at(t[2])});
    out.insert(out.end(), add.begin(), add.end());
    return out;
  };
  const tri::Vertex above{10, 10, std::nextafter(10.0f, 11.0f)};
  const tri::Vertex mid{10, 5, 10};
  struct Case {
    std::string name;
    std::vector<meshtest::Facet> facets;
    size_t facetsOut;
    std::string says;
  } cases[] = {
      // The top corner written twice, a float step apart; two slivers of no
      // area close the seam between the two copies.
      {"split corner",
       cubeWith({{1, 2, 6}, {1, 2, 8}, {1, 6, 5}, {1, 8, 5}, {2, 7, 6}, {2, 7, 8}},
                {{p[7], p[6], above}, {p[6], p[5], above}}, above),
       12, "14 facets in, 12 out; 0 open edges before, 0 after; 2 slivers collapsed"},
      // The top's edge 5-6 has a corner in its middle on the top's side
      // only; a flat sliver 5-6-mid fills the seam.
      {"corner in the middle of an edge",
       cubeWith({{4, 5, 6}, {4, 5, 8}}, {{p[4], mid, p[6]}, {p[5], p[6], mid}}, mid),
       14, "14 facets in, 14 out; 0 open edges before, 0 after; 1 sliver collapsed"},
  };
  for (const auto& c : cases) {
    const std::string path =
        meshtest::WriteFile("repair/sliver.stl", meshtest::BinarySTL(c.facets));
    ASSERT_EQ(EdgesOf(path).open, 0u) << c.name;
    const Outcome o = RunRepair(path);
    EXPECT_FALSE(o.err) << o.err.message();
    EXPECT_NE(o.out.find(c.says), std::string::npos) << c.name << ": " << o.out;
    const std::string out = path + ".repaired.stl";
    auto [after, err] = threed::Load(out);
    ASSERT_FALSE(err);
    EXPECT_EQ(after.Tris().Len(), c.facetsOut) << c.name;
    const repair::EdgeCounts e = EdgesOf(out);
    EXPECT_EQ(e.open, 0u) << c.name;
    EXPECT_EQ(e.nonManifold, 0u) << c.name;
    EXPECT_EQ(Slices(path, 20), Slices(out, 20)) << c.name;
  }
}

// A repair that would leave more open or non-manifold edges than the input
// had writes the input's facets unchanged and says so; the run still
// succeeds. Two closed tetrahedra that touch along one edge: the four
// facets on that edge are taken out, and only one of the two holes can be
// closed again without putting a third facet on the edge.
TEST(RepairSTL, RepairThatWouldMakeItWorseWritesTheInput) {
  const tri::Vertex p[6] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {0, -10, 0}, {0, 0, -10}};
  const int f[8][3] = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3},
                       {0, 4, 1}, {0, 1, 5}, {0, 5, 4}, {1, 4, 5}};
  std::vector<meshtest::Facet> facets;
  for (const auto& t : f) facets.push_back({p[t[0]], p[t[1]], p[t[2]]});
  const std::string path = meshtest::WriteFile("repair/touching.stl", meshtest::BinarySTL(facets));
  const repair::EdgeCounts in = EdgesOf(path);
  ASSERT_EQ(in.open, 0u);
  ASSERT_EQ(in.nonManifold, 1u);
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_EQ(o.out.rfind("repair mesh: warning: the repair would leave ", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("where " + path + " has 0 and 1; its facets are written unchanged\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\nrepair mesh: 8 facets in, 8 out; 0 open edges before, 0 after; "
                       "0 slivers collapsed, 0 holes filled; written to"),
            std::string::npos)
      << o.out;
  auto [before, e1] = threed::Load(path);
  auto [after, e2] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(e1);
  ASSERT_FALSE(e2);
  ASSERT_EQ(after.Tris().Len(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(meshtest::SameFacet(before.Tris().Tri(i), after.Tris().Tri(i))) << i;
  }
}

TEST(RepairSTL, UnreadableInputWritesNothing) {
  const std::string dir = meshtest::TempPath("repair/unreadable");
  fs::create_directories(dir + "/folder.stl");
  meshtest::WriteFile("repair/unreadable/model.ply", meshtest::BinarySTL(meshtest::Cube()));
  meshtest::WriteFile("repair/unreadable/part.STL", meshtest::BinarySTL(meshtest::Cube()));
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {dir + "/missing.stl", "no such file"},
      {dir + "/folder.stl", "it is a folder"},
      {dir + "/model.ply", "neither \"stl\" nor \"obj\""},
      // The type is told by the path, case and all: no reader would load it.
      {dir + "/part.STL", "neither \"stl\" nor \"obj\""},
  };
  for (const auto& c : cases) {
    const Outcome o = RunRepair(c.path);
    ASSERT_TRUE(o.err) << c.path;
    EXPECT_NE(o.err.message().find(c.path), std::string::npos) << o.err.message();
    EXPECT_NE(o.err.message().find(c.says), std::string::npos) << o.err.message();
    EXPECT_EQ(o.out, "repair mesh: " + o.err.message() + "\n");
    EXPECT_NE(o.out.find("nothing was written"), std::string::npos);
    EXPECT_FALSE(fs::exists(c.path + ".repaired.stl")) << c.path;
  }
}

TEST(RepairSTL, InputWithoutReadPermissionWritesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path =
      meshtest::WriteFile("repair/locked.stl", meshtest::BinarySTL(meshtest::Cube()));
  fs::permissions(path, fs::perms::none);
  const Outcome o = RunRepair(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(o.err);
  EXPECT_NE(o.err.message().find("Permission denied"), std::string::npos) << o.err.message();
  EXPECT_FALSE(fs::exists(path + ".repaired.stl"));
}

TEST(RepairSTL, FailedSaveIsReported) {
  // The output name is taken by a folder, so the rename cannot replace it.
  const std::string path =
      meshtest::WriteFile("repair/blocked.stl", meshtest::BinarySTL(meshtest::Cube()));
  fs::create_directories(path + ".repaired.stl/inside");
  const Outcome o = RunRepair(path);
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.out.rfind("Error saving file: ", 0), 0u) << o.out;
  EXPECT_FALSE(fs::exists(path + ".repaired.stl.tmp"));
  EXPECT_TRUE(fs::is_directory(path + ".repaired.stl"));
}

}  // namespace
}  // namespace zorv::repair
