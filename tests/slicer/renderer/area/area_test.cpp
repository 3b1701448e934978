/*
 * Checks AreaStruct's layer table: Add writes a record at a 1-based layer number and always
 * returns it, touching the table only when the number fits, and LayerPath builds a file path from
 * Folder and the number.
 */
#include "slicer/renderer/area/area.h"

#include <gtest/gtest.h>

namespace zorv::area {
namespace {

TEST(AreaStruct, AddStoresAtEntryOfLayer) {
  AreaStruct a;
  a.Layers.resize(3);
  // In a table of three, layer 2 lands at index 1.
  LayerInfo got = a.Add(2, 10.5f, 6.25f, 1.5f, 4, 11, 12, 110, 120);
  EXPECT_EQ(got.TotalSolidArea, 10.5f);
  EXPECT_EQ(got.LargestArea, 6.25f);
  EXPECT_EQ(got.SmallestArea, 1.5f);
  EXPECT_EQ(got.AreaCount, 4);
  EXPECT_EQ(got.MinX, 11);
  EXPECT_EQ(got.MinY, 12);
  EXPECT_EQ(got.MaxX, 110);
  EXPECT_EQ(got.MaxY, 120);

  EXPECT_EQ(a.Layers[1].TotalSolidArea, 10.5f);
  EXPECT_EQ(a.Layers[1].AreaCount, 4);
  EXPECT_EQ(a.Layers[1].MaxY, 120);
  // Neighbouring entries are untouched.
  EXPECT_EQ(a.Layers[0].AreaCount, 0);
  EXPECT_EQ(a.Layers[2].AreaCount, 0);
}

TEST(AreaStruct, AddOutsideTableOnlyReturns) {
  AreaStruct a;
  a.Layers.resize(2);
  // With two entries only layers 1 and 2 fit: 3 and 100 run past the end, while 0 and -1 fall
  // before it.
  for (int64_t layer : {3, 100, 0, -1}) {
    SCOPED_TRACE(layer);
    LayerInfo got = a.Add(layer, 1, 1, 1, 9, 0, 0, 5, 5);
    EXPECT_EQ(got.AreaCount, 9);
    EXPECT_EQ(a.Layers.size(), 2u);
    EXPECT_EQ(a.Layers[0].AreaCount, 0);
    EXPECT_EQ(a.Layers[1].AreaCount, 0);
  }
  // The last entry is inside.
  a.Add(2, 1, 1, 1, 9, 0, 0, 5, 5);
  EXPECT_EQ(a.Layers[1].AreaCount, 9);
}

TEST(AreaStruct, LayerPath) {
  AreaStruct a;
  a.Folder = "frames";
  EXPECT_EQ(a.LayerPath(7), "frames/7.png");
  EXPECT_EQ(a.LayerPath(1234), "frames/1234.png");
  // The folder is taken as given, spaces included, with one slash before the name.
  a.Folder = "/tmp/job 1";
  EXPECT_EQ(a.LayerPath(1), "/tmp/job 1/1.png");
}

}  // namespace
}  // namespace zorv::area
