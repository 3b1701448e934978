#include "slicer/renderer/dimming/dimmable.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "slicer/renderer/test_frames.h"

namespace zorv::dimming {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

// The rule read plainly: walk the frame in cells, take the cells that are
// solid throughout, and test the square around each of their pixels, pixel
// by pixel; pixels outside the frame are not solid.
std::vector<size_t> Reference(const TestFrame& f, int64_t wall, Solid solid) {
  int64_t c = wall / 2, r = wall;
  if (c < 1) c = 1, r = 1;
  auto solidAt = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < f.w && y < f.h && solid(f.At(x, y));
  };
  std::vector<bool> chosen(static_cast<size_t>(f.w * f.h), false);
  for (int64_t cx = 3 * c; cx < (f.w / c - 2) * c; cx += c) {
    for (int64_t cy = 3 * c; cy < (f.h / c - 2) * c; cy += c) {
      bool whole = true;
      for (int64_t y = cy; y < cy + c && whole; ++y)
        for (int64_t x = cx; x < cx + c && whole; ++x) whole = solidAt(x, y);
      if (!whole) continue;
      for (int64_t y = cy; y < cy + c; ++y) {
        for (int64_t x = cx; x < cx + c; ++x) {
          bool pass = true;
          for (int64_t wy = y - r; wy <= y + r && pass; ++wy)
            for (int64_t wx = x - r; wx <= x + r && pass; ++wx) pass = solidAt(wx, wy);
          if (pass) chosen[static_cast<size_t>(y * f.w + x)] = true;
        }
      }
    }
  }
  std::vector<size_t> pos;
  for (size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) pos.push_back(i * 4);
  return pos;
}

TEST(DimmablePos, AgreesWithThePlainRuleOnRandomFrames) {
  const struct {
    format::RGBA fill, blank;
  } colours[] = {
      {kWhite, kBlack},
      {{140, 140, 140, 255}, kBlack},              // grey fill
      {{40, 220, 90, 255}, {40, 10, 200, 255}},    // colours sharing red
  };
  std::mt19937 rng(2024);
  int nonEmpty = 0;
  for (int trial = 0; trial < 240; ++trial) {
    const auto& c = colours[trial % 3];
    const int64_t w = 8 + static_cast<int64_t>(rng() % 120);
    const int64_t h = 8 + static_cast<int64_t>(rng() % 70);
    const int64_t wall = static_cast<int64_t>(rng() % 9) - 1;  // -1 .. 7
    const TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, c.fill, c.blank);
    const Solid solid = Solid::Of(c.fill, c.blank);
    const std::vector<size_t> want = Reference(f, wall, solid);
    nonEmpty += !want.empty();
    ASSERT_EQ(DimmablePos(f.pix, w, h, wall, solid), want)
        << "trial " << trial << ": " << w << "x" << h << " wall " << wall;
  }
  EXPECT_GT(nonEmpty, 100);  // the frames do hold thick regions
}

TEST(DimmablePos, CellsAndRadiusFollowTheWall) {
  const struct {
    int64_t wall, cell, radius;
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 4}, {5, 2, 5}, {9, 4, 9}, {0, 1, 1}, {-3, 1, 1}};
  for (const auto& c : cases) {
    const Cells got = CellsFor(c.wall);
    EXPECT_EQ(got.cell_px, c.cell) << c.wall;
    EXPECT_EQ(got.radius_px, c.radius) << c.wall;
  }
}

TEST(DimmablePos, SolidFrameKeepsItsMargins) {
  // Everything is solid: the margins alone stop the dimming. Wall 4: cells of
  // 2, region [6, 96) x [6, 56); the square of radius 4 fits everywhere there.
  TestFrame f(100, 60, kWhite);
  const auto pos = DimmablePos(f.pix, f.w, f.h, 4, Solid::Of(kWhite, kBlack));
  ASSERT_EQ(pos.size(), 90u * 50u);
  EXPECT_EQ(pos.front(), (6u * 100 + 6) * 4);
  EXPECT_EQ(pos.back(), (55u * 100 + 95) * 4);
}

TEST(DimmablePos, SquareNearTheRightEdgeDoesNotWrapToTheNextRow) {
  // Wall 3: cells of 1, radius 3, columns scanned up to 37 of 40, so the
  // square of column 37 reaches one column past the right edge. The frame is
  // solid from column 20 to the edge and at the start of every row: read
  // as one flat run of bytes, the square would find solid pixels there.
  TestFrame f(40, 40, kBlack);
  f.Rect(20, 0, 40, 40, kWhite);
  f.Rect(0, 0, 6, 40, kWhite);
  const auto pos = DimmablePos(f.pix, f.w, f.h, 3, Solid::Of(kWhite, kBlack));
  int64_t maxX = -1;
  for (size_t p : pos) maxX = std::max<int64_t>(maxX, static_cast<int64_t>(p / 4) % 40);
  EXPECT_EQ(maxX, 36);
}

TEST(DimmablePos, ShortBytesAndEmptyFramesGiveNothing) {
  TestFrame f(50, 50, kWhite);
  const Solid solid = Solid::Of(kWhite, kBlack);
  std::span<const uint8_t> shortBytes(f.pix.data(), f.pix.size() - 4);
  EXPECT_TRUE(DimmablePos(shortBytes, 50, 50, 2, solid).empty());
  EXPECT_TRUE(DimmablePos({}, 0, 0, 2, solid).empty());
  EXPECT_TRUE(DimmablePos(f.pix, 50, 50, 1000, solid).empty());  // square larger than the frame
  EXPECT_TRUE(DimmablePos(f.pix, 50, 50, 2, Solid::Of(kWhite, kWhite)).empty());
}

}  // namespace
}  // namespace zorv::dimming
