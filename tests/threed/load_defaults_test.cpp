#include <gtest/gtest.h>

#include <string>

#include "threed/load.h"
#include "threed/mesh/mesh_fixtures.h"

namespace zorv::threed {
namespace {

// The loader builds its options from empty printer, profile and plate
// records, so a repaired mesh is read with the same fallbacks a host job
// would get.
TEST(Load, OptionsComeFromEmptyHostRecords) {
  meshtest::LogCapture log;
  const std::string path = meshtest::WriteFile("load_defaults/cube.stl",
                                                meshtest::BinarySTL(meshtest::Cube()));
  auto [model, err] = Load(path);
  ASSERT_FALSE(err);
  const format::Options& o = *model.Options;
  EXPECT_EQ(o.OutputPath, path);
  EXPECT_EQ(o.XRes, 100);
  EXPECT_EQ(o.YRes, 100);
  EXPECT_EQ(o.Thickness, 100);
  EXPECT_EQ(o.FillColor, (format::RGBA{255, 255, 255, 255}));
  EXPECT_EQ(o.BlankColor, (format::RGBA{255, 255, 255, 255}));
  ASSERT_TRUE(o.Area);
  EXPECT_EQ(o.Area->Folder, path);
  EXPECT_EQ(o.Area->PlateID, 0);
  EXPECT_TRUE(o.Area->Layers.empty());
  // The reader measured the model into the bounds the builder made.
  ASSERT_TRUE(o.Boundary);
  EXPECT_EQ(o.Boundary->Xmax, 10);
  EXPECT_EQ(model.Tris().Len(), 12u);
  EXPECT_FALSE(log.Has("Slicer", "Error", "No X/Y resolution set"));
  EXPECT_TRUE(log.Has("Slicer", "Warning", "Slicer using following resolutions X: 100 Y: 100 Z: 100"));
}

}  // namespace
}  // namespace zorv::threed
