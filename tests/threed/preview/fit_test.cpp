#include "threed/preview/fit.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "threed/preview/settings.h"

namespace zorv::preview {
namespace {

TEST(Fit, SizeTouchesOneLimitAndKeepsTheProportions) {
  struct Case {
    int w, h, wantW, wantH;
  };
  const Case cases[] = {
      {3200, 1600, 200, 100},  // exactly the box: scaled by height
      {1600, 1600, 100, 100},
      {3000, 100, 200, 7},     // 6.67 rounds up
      {100, 3000, 3, 100},     // 3.33 rounds down
      {401, 200, 200, 100},    // a hair wider than 2:1: by width, 99.75 rounds to 100
      {1000, 1, 200, 1},       // never below one pixel
      {1, 1000, 1, 100},
      {50, 20, 200, 80},       // small crops are scaled up
  };
  for (const Case& c : cases) {
    const auto [w, h] = FitSize(c.w, c.h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    EXPECT_LE(w, Width);
    EXPECT_LE(h, Height);
  }
}

// A w x h RGBA picture of one colour.
std::vector<uint8_t> Fill(int w, int h, std::array<uint8_t, 4> c) {
  std::vector<uint8_t> pix;
  pix.reserve(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) pix.insert(pix.end(), c.begin(), c.end());
  return pix;
}

void SetColumn(std::vector<uint8_t>& pix, int w, int h, int x, std::array<uint8_t, 4> c) {
  for (int y = 0; y < h; ++y) std::copy(c.begin(), c.end(), pix.begin() + (long(y) * w + x) * 4);
}

TEST(Fit, CutLeavesOutTheLastColumnAndRow) {
  const int w = 64, h = 32;
  std::vector<uint8_t> pix = Fill(w, h, {200, 0, 0, 255});
  SetColumn(pix, w, h, 40, {0, 0, 200, 255});
  // Rows 30 and 31 are blue as well.
  for (int x = 0; x < w; ++x) {
    for (int y = 30; y < h; ++y) pix[(size_t(y) * w + x) * 4 + 2] = 200, pix[(size_t(y) * w + x) * 4] = 0;
  }

  const img::RGBAImage cut = CropAndFit(pix, w, {8, 4, 40, 30});
  ASSERT_EQ(cut.Width, 123);  // 32 x 26 scaled up to the height limit
  ASSERT_EQ(cut.Height, 100);
  ASSERT_FALSE(cut.Pix.empty());
  for (size_t i = 0; i < cut.Pix.size(); i += 4) {
    ASSERT_EQ(cut.Pix[i + 2], 0) << "blue came in at byte " << i;
    ASSERT_EQ(cut.Pix[i], 200);
  }

  const img::RGBAImage wider = CropAndFit(pix, w, {8, 4, 41, 30});
  int blue = 0;
  for (size_t i = 0; i < wider.Pix.size(); i += 4) blue += wider.Pix[i + 2] != 0;
  EXPECT_GT(blue, 0);
}

TEST(Fit, TransparentPixelsDoNotDarkenTheEdges) {
  // Left half fully transparent black, right half opaque red.
  const int w = 320, h = 160;
  std::vector<uint8_t> pix = Fill(w, h, {0, 0, 0, 0});
  for (int x = w / 2; x < w; ++x) SetColumn(pix, w, h, x, {255, 0, 0, 255});
  const img::RGBAImage out = CropAndFit(pix, w, {0, 0, w, h});
  ASSERT_EQ(out.Width, 200);
  ASSERT_EQ(out.Height, 100);
  int partial = 0;
  for (size_t i = 0; i < out.Pix.size(); i += 4) {
    if (out.Pix[i + 3] == 0) continue;
    EXPECT_GE(out.Pix[i], 254) << "pixel " << i / 4;
    EXPECT_EQ(out.Pix[i + 1], 0);
    partial += out.Pix[i + 3] != 255;
  }
  EXPECT_GT(partial, 0);  // the edge is smoothed
}

TEST(Fit, EmptyCutGivesAnEmptyPicture) {
  const std::vector<uint8_t> pix = Fill(8, 8, {1, 2, 3, 4});
  EXPECT_TRUE(CropAndFit(pix, 8, {0, 0, 0, 0}).Pix.empty());
  EXPECT_TRUE(CropAndFit(pix, 8, {3, 2, 3, 7}).Pix.empty());  // one column: nothing left
}

TEST(Fit, CutOutsideThePictureIsRefused) {
  const std::vector<uint8_t> pix = Fill(8, 8, {1, 2, 3, 4});
  EXPECT_THROW(CropAndFit(pix, 8, {0, 0, 9, 4}), std::out_of_range);
  EXPECT_THROW(CropAndFit(pix, 8, {0, 0, 4, 9}), std::out_of_range);
}

}  // namespace
}  // namespace zorv::preview
