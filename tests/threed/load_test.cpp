/*
 * Tests threed::Load: the path picks the reader, and the model carries the options and an engine
 * whose triangle store holds the parsed facets. A path that cannot be read gives an error naming
 * it and an empty store. A store saved as STL loads again to the same facets.
 */
#include "threed/load.h"

#include <gtest/gtest.h>

#include <string>

#include "threed/mesh/mesh_fixtures.h"

namespace zorv::threed {
namespace {

TEST(Load, ChoosesTheReaderByThePath) {
  const std::string stl = meshtest::BinarySTL(meshtest::Cube());
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  struct Case {
    std::string name;
    std::string bytes;
    size_t triangles;
  } cases[] = {
      {"load/part.stl", stl, 12},
      {"load/part.obj", obj, 1},
      {"load/stlfiles/part.bin", stl, 12},  // "stl" anywhere in the path
      {"load/part.STL", stl, 0},            // case-sensitive: no reader
      {"load/part.ply", stl, 0},
      {"load/objects.stl", stl, 12},         // "stl" wins over "obj"
  };
  // Each case writes its own file, so the path, byte count and triangle count are checked
  // together. A path that matches no reader still loads without error, with an empty store.
  for (const auto& c : cases) {
    const std::string path = meshtest::WriteFile(c.name, c.bytes);
    auto [model, err] = Load(path);
    EXPECT_FALSE(err) << c.name;
    ASSERT_TRUE(model.Engine) << c.name;
    EXPECT_EQ(model.Tris().Len(), c.triangles) << c.name;
    EXPECT_EQ(model.Options->File, path);
    // Type is "stl" in every case, including the OBJ file and the paths no reader matched.
    EXPECT_EQ(model.Options->Type, "stl");
    EXPECT_EQ(model.Options->FileSize, static_cast<int64_t>(c.bytes.size()));
    // The job's open file handle is null again once Load returns.
    EXPECT_EQ(model.Job->OFile, nullptr) << c.name;
  }
}

TEST(Load, UnreadableFileGivesAnEmptyStoreAndTheError) {
  meshtest::LogCapture log;
  const std::string path = meshtest::TempPath("load/missing.stl");
  auto [model, err] = Load(path);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(path), std::string::npos);
  EXPECT_EQ(model.Tris().Len(), 0u);
  EXPECT_EQ(model.Options->FileSize, 0);
}

TEST(Load, SavedRepairOutputReloads) {
  const std::string path = meshtest::WriteFile("load/cube.stl", meshtest::AsciiSTL(meshtest::Cube()));
  auto [model, err] = Load(path);
  ASSERT_FALSE(err);
  const std::string out = path + ".repaired.stl";
  // SaveSTL returns a false error on success.
  ASSERT_FALSE(model.Tris().SaveSTL(out));
  auto [again, err2] = Load(out);
  ASSERT_FALSE(err2);
  ASSERT_EQ(again.Tris().Len(), model.Tris().Len());
  // Facets are compared index by index with SameFacet. It ignores which corner comes first but not
  // the winding.
  for (size_t i = 0; i < model.Tris().Len(); ++i) {
    EXPECT_TRUE(meshtest::SameFacet(model.Tris().Tri(i), again.Tris().Tri(i))) << i;
  }
}

}  // namespace
}  // namespace zorv::threed
