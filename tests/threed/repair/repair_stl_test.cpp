#include "threed/repair/repair_stl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "threed/load.h"
#include "threed/mesh/mesh_fixtures.h"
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

TEST(RepairSTL, CleanModelIsWrittenBackAndReloads) {
  meshtest::LogCapture log;
  const std::string path =
      meshtest::WriteFile("repair/cube.stl", meshtest::BinarySTL(meshtest::Cube()));
  fs::remove(path + ".repaired.stl");
  const Outcome o = RunRepair(path);
  EXPECT_FALSE(o.err) << o.err.message();
  EXPECT_EQ(o.out, "repair mesh: 12 facets in, 12 facets out, written to " + path +
                       ".repaired.stl\n");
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
  EXPECT_NE(o.out.find("24 facets in, 12 facets out"), std::string::npos) << o.out;
  auto [after, err] = threed::Load(path + ".repaired.stl");
  ASSERT_FALSE(err);
  EXPECT_EQ(after.Tris().Len(), 12u);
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
