#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::format {
namespace {

using V = std::vector<int64_t>;

// A 10 x 5 mm model at x 10..20, y 0..5, 0.1 mm pixels: 100 x 50 pixels.
void PlaceModel(Options& o, int64_t pw, int64_t ph) {
  o.XPixelSize = o.YPixelSize = 0.1;
  o.PWidth = pw;
  o.PHeight = ph;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  o.Boundary->Update(10, 0, 0);
  o.Boundary->Update(20, 5, 1);
}

TEST(PackMultiCure, NothingWithoutCount) {
  Options o;
  PlaceModel(o, 400, 300);
  o.PackMultiCure();
  EXPECT_EQ(o.MC.Width, 0);
  EXPECT_EQ(o.MC.Gap, 0);
  EXPECT_TRUE(o.MC.X.empty());
}

TEST(PackMultiCure, OnlyOneCopyFitsSmallFrame) {
  // 70 px gaps: (400 - 70) / 170 = 1 column, (300 - 70) / 120 = 1 row.
  Options o;
  PlaceModel(o, 400, 300);
  o.MC.Count = 4;  // the gap is left at 0, which means 7 mm
  o.PackMultiCure();
  EXPECT_EQ(o.MC.Gap, 7);
  EXPECT_EQ(o.MC.Width, 100);
  EXPECT_EQ(o.MC.Height, 50);
  EXPECT_EQ(o.MC.Count, 1);
  // The single copy is centred: (400 - 100) / 2, (300 - 50) / 2.
  EXPECT_EQ(o.MC.X, V{150});
  EXPECT_EQ(o.MC.Y, V{125});
}

TEST(PackMultiCure, RowsFillLeftToRightAndBlockIsCentred) {
  // 20 px gaps on 500 x 200: 4 columns (480 / 120), 2 rows (180 / 70).
  Options o;
  PlaceModel(o, 500, 200);
  o.XOffset = 0;
  o.YOffset = 200;
  o.MC.Gap = 2;
  o.MC.Count = 5;
  o.PackMultiCure();
  EXPECT_EQ(o.MC.Count, 5);
  EXPECT_EQ(o.MC.StartX, 100);  // Xmin / 0.1
  EXPECT_EQ(o.MC.StartY, 150);  // 200 - Ymax / 0.1
  // Block 20..480 x 20..140, shifted by (0, 20) to the middle.
  EXPECT_EQ(o.MC.X, (V{20, 140, 260, 380, 20}));
  EXPECT_EQ(o.MC.Y, (V{40, 40, 40, 40, 110}));
}

TEST(PackMultiCure, CountShrinksToFullGrid) {
  Options o;
  PlaceModel(o, 500, 200);
  o.MC.Gap = 2;
  o.MC.Count = 10;
  o.PackMultiCure();
  EXPECT_EQ(o.MC.Count, 8);
  EXPECT_EQ(o.MC.X, (V{20, 140, 260, 380, 20, 140, 260, 380}));
  EXPECT_EQ(o.MC.Y, (V{40, 40, 40, 40, 110, 110, 110, 110}));
}

TEST(PackMultiCure, QuarterTurnsSwapAxesAndTheWindowFollowsThePart) {
  for (uint8_t rotate : {1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(rotate));
    Options o;
    PlaceModel(o, 500, 200);
    o.ImageRotate = rotate;
    // Centred as a job centres it: turned, the part is 50 x 100 pixels at
    // x 225..275, y 50..150.
    std::tie(o.XOffset, o.YOffset) =
        o.Boundary->OffsetCalc3D(0, o.XPixelSize, o.YPixelSize, o.PHeight, o.PWidth, rotate);
    o.MC.Gap = 2;
    o.MC.Count = 3;
    o.PackMultiCure();
    EXPECT_EQ(o.MC.Width, 50);
    EXPECT_EQ(o.MC.Height, 100);
    EXPECT_EQ(o.MC.StartX, 225);
    EXPECT_EQ(o.MC.StartY, 50);
    // 6 columns of 70 px fit, 1 row; block 20..210 x 20..120.
    EXPECT_EQ(o.MC.Count, 3);
    EXPECT_EQ(o.MC.X, (V{155, 225, 295}));
    EXPECT_EQ(o.MC.Y, (V{50, 50, 50}));
  }
}

TEST(PackMultiCure, MirroringMovesTheWindowWithThePart) {
  // The part drawn at x 100..200, y 150..200 of a 400 x 300 frame, then
  // mirrored: it lies at x 200..300 (1), y 100..150 (2), or both (3).
  const int64_t want[4][2] = {{100, 150}, {200, 150}, {100, 100}, {200, 100}};
  for (uint8_t mirror = 0; mirror < 4; ++mirror) {
    SCOPED_TRACE(static_cast<int>(mirror));
    Options o;
    PlaceModel(o, 400, 300);
    o.YOffset = 200;
    o.ImageMirror = mirror;
    o.MC.Gap = 1;
    o.MC.Count = 2;
    o.PackMultiCure();
    EXPECT_EQ(o.MC.StartX, want[mirror][0]);
    EXPECT_EQ(o.MC.StartY, want[mirror][1]);
  }
}

TEST(PackMultiCure, NoRoomPlacesNothing) {
  Options o;
  PlaceModel(o, 100, 100);  // a 70 px gap and a 100 px copy cannot fit
  o.MC.Count = 2;
  o.PackMultiCure();
  EXPECT_EQ(o.MC.Count, 0);
  EXPECT_TRUE(o.MC.X.empty());
}

TEST(PackMultiCure, ZeroCellFailsTheJob) {
  Options o;
  PlaceModel(o, 500, 200);
  o.Boundary = std::make_shared<boundary::Boundaries>();
  o.Boundary->Update(1, 1, 0);  // a point: 0 x 0 pixels
  o.MC.Gap = 0.01f;             // less than a pixel
  o.MC.Count = 2;
  EXPECT_THROW(o.PackMultiCure(), std::runtime_error);
}

}  // namespace
}  // namespace zorv::format
