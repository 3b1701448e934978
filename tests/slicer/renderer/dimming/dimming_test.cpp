#include "slicer/renderer/dimming/dimming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "slicer/renderer/test_frames.h"

namespace zorv::dimming {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

constexpr format::RGBA kDimmed204{204, 204, 204, 255};

Settings Homogeneous(int64_t wall, uint8_t amount, int64_t layer = 1) {
  Settings s;
  s.layer = layer;
  s.wall_px = wall;
  s.mode = 2;
  s.amount = amount;
  s.fill = kWhite;
  s.blank = kBlack;
  return s;
}

// A 40 x 40 solid square at (30, 30) in a 100 x 100 frame.
TestFrame Square() {
  TestFrame f(100, 100, kBlack);
  f.Rect(30, 30, 70, 70, kWhite);
  return f;
}

TEST(Dimming, HomogeneousDimsOnlyPixelsAWallInside) {
  TestFrame f = Square();
  Dimming(f.pix, f.w, f.h, Homogeneous(4, 204));
  // Pixels whose 9 x 9 square lies in the square: columns and rows 34..65.
  EXPECT_EQ(f.Count(kDimmed204), 32 * 32);
  EXPECT_EQ(f.Count(kWhite), 40 * 40 - 32 * 32);
  for (int64_t y = 34; y <= 65; ++y) {
    for (int64_t x = 34; x <= 65; ++x) {
      ASSERT_EQ(f.Get(x, y), kDimmed204) << x << "," << y;
    }
  }
  EXPECT_EQ(f.Sum(0), (40 * 40 - 32 * 32) * 255 + 32 * 32 * 204);
  EXPECT_EQ(f.Sum(3), 100 * 100 * 255);  // alpha stays
}

TEST(Dimming, CheckerboardDimsHalfAndFlipsWithTheLayer) {
  TestFrame one = Square(), two = Square();
  Settings s = Homogeneous(4, 204);
  s.mode = 1;
  Dimming(one.pix, one.w, one.h, s);
  s.layer = 2;
  Dimming(two.pix, two.w, two.h, s);
  EXPECT_EQ(one.Count(kDimmed204), 32 * 32 / 2);
  EXPECT_EQ(two.Count(kDimmed204), 32 * 32 / 2);
  for (int64_t y = 34; y <= 65; ++y) {
    for (int64_t x = 34; x <= 65; ++x) {
      // Layer 1: odd indices on even rows, even indices on odd rows.
      const bool odd = ((y * 100 + x) & 1) != 0;
      const bool layerOne = (y % 2 == 0) == odd;
      ASSERT_EQ(one.Get(x, y) == kDimmed204, layerOne) << x << "," << y;
      ASSERT_EQ(two.Get(x, y) == kDimmed204, !layerOne) << x << "," << y;
    }
  }
}

TEST(Dimming, CheckerboardAlternatesRowsOnOddWidths) {
  // With an odd width the pixel index's parity shifts from row to row, and
  // the row's parity flips the choice again: the pattern repeats vertically.
  TestFrame f(61, 41, kWhite);
  Settings s = Homogeneous(1, 0);
  s.mode = 1;
  Dimming(f.pix, f.w, f.h, s);
  for (int64_t y = 3; y < 39; ++y)
    for (int64_t x = 3; x < 59; ++x) {
      const bool chosen = (((y * 61 + x) % 2) == 0) == ((y % 2) == 1);
      ASSERT_EQ(f.Get(x, y).R == 0, chosen) << x << "," << y;
    }
}

TEST(Dimming, SwitchedOffLeavesTheFrameAlone) {
  const TestFrame original = Square();
  struct Case {
    const char* name;
    Settings s;
  } cases[] = {
      {"mode 0", [] { auto s = Homogeneous(4, 100); s.mode = 0; return s; }()},
      {"wall 0", Homogeneous(0, 100)},
      {"layer within DimSkip", [] { auto s = Homogeneous(4, 100, 3); s.skip_layers = 3; return s; }()},
      {"fill equals blank", [] { auto s = Homogeneous(4, 100); s.blank = kWhite; return s; }()},
  };
  for (const auto& c : cases) {
    TestFrame f = original;
    Dimming(f.pix, f.w, f.h, c.s);
    EXPECT_EQ(f.pix, original.pix) << c.name;
  }
  // The first layer after the skipped ones is dimmed.
  TestFrame f = original;
  Settings s = Homogeneous(4, 100, 4);
  s.skip_layers = 3;
  Dimming(f.pix, f.w, f.h, s);
  EXPECT_NE(f.pix, original.pix);
}

TEST(Dimming, WallSetsTheDepthOfTheUndimmedEdge) {
  // A solid square of 30 pixels: with radius R, 30 - 2R rows and columns
  // are dimmed (the frame is large enough for the margins not to matter).
  const struct {
    int64_t wall, radius;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}};
  for (const auto& c : cases) {
    TestFrame f(90, 90, kBlack);
    f.Rect(30, 30, 60, 60, kWhite);
    Dimming(f.pix, f.w, f.h, Homogeneous(c.wall, 0));
    const int64_t side = 30 - 2 * c.radius;
    EXPECT_EQ(f.Count({0, 0, 0, 255}), 90 * 90 - 30 * 30 + side * side) << "wall " << c.wall;
    EXPECT_EQ(f.Get(30 + c.radius, 30 + c.radius).R, 0) << "wall " << c.wall;
    EXPECT_EQ(f.Get(30 + c.radius - 1, 45).R, 255) << "wall " << c.wall;
  }
}

TEST(Dimming, GreyFillIsDimmedLikeWhite) {
  const format::RGBA grey{160, 160, 160, 255};
  TestFrame f(100, 100, kBlack);
  f.Rect(30, 30, 70, 70, grey);
  Settings s = Homogeneous(4, 204);
  s.fill = grey;
  Dimming(f.pix, f.w, f.h, s);
  // 160 * 0.8 = 128.
  EXPECT_EQ(f.Count({128, 128, 128, 255}), 32 * 32);
}

TEST(Dimming, ShortBytesAreLeftAlone) {
  TestFrame f = Square();
  const std::vector<uint8_t> before = f.pix;
  Dimming(std::span<uint8_t>(f.pix.data(), f.pix.size() - 1), f.w, f.h, Homogeneous(4, 0));
  EXPECT_EQ(f.pix, before);
}

TEST(DimTable, WholePartInSinglePrecision) {
  const auto t = DimTable(204.0f / 255.0f);
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(t[v], static_cast<uint8_t>(static_cast<float>(v) * (204.0f / 255.0f))) << v;
  }
  EXPECT_EQ(t[255], 204);
  EXPECT_EQ(DimTable(0.5f)[255], 127);
  EXPECT_EQ(DimTable(2.0f)[200], 255);           // held to a byte
  EXPECT_EQ(DimTable(-1.0f)[200], 0);
  EXPECT_EQ(DimTable(std::nanf(""))[200], 0);
}

// Grey frames (one byte a pixel) are dimmed as their RGBA frames are, and
// reading only the drawn part changes nothing: every mode, walls that reach
// the frame's edges, both checkerboard parities, odd widths, colours that
// are not white on black.
TEST(Dimming, GreyFramesAndTheDrawnPartGiveTheWholeRGBAResult) {
  struct Case {
    uint8_t mode;
    int64_t wall;
    int64_t layer;
    format::RGBA fill, blank;
  };
  const format::RGBA grey{150, 150, 150, 255}, dark{30, 30, 30, 255};
  const Case cases[] = {
      {2, 1, 1, kWhite, kBlack}, {2, 2, 1, kWhite, kBlack}, {2, 4, 3, kWhite, kBlack},
      {2, 8, 1, kWhite, kBlack}, {1, 1, 1, kWhite, kBlack}, {1, 2, 2, kWhite, kBlack},
      {1, 3, 7, grey, dark},     {2, 2, 2, grey, dark},     {2, 3, 1, kBlack, kWhite},
  };
  std::mt19937 rng(5);
  int64_t dimmed = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      const int64_t w = 40 + 13 * round, h = 30 + 7 * round;
      SCOPED_TRACE("mode " + std::to_string(c.mode) + ", wall " + std::to_string(c.wall) +
                   ", layer " + std::to_string(c.layer) + ", " + std::to_string(w) + " x " +
                   std::to_string(h));
      const TestFrame original = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, c.fill, c.blank);
      Settings s = Homogeneous(c.wall, 77, c.layer);
      s.mode = c.mode;
      s.fill = c.fill;
      s.blank = c.blank;
      TestFrame whole = original;
      Dimming(whole.pix, w, h, s);
      const test::Bounds b = test::DrawnBounds(original, c.blank);
      Layout part;
      part.x0 = b.x0, part.y0 = b.y0, part.x1 = b.x1, part.y1 = b.y1;
      TestFrame rgba = original;
      Dimming(rgba.pix, w, h, s, part);
      EXPECT_EQ(rgba.pix, whole.pix) << "RGBA, drawn part only";
      std::vector<uint8_t> grey = test::GreyBytes(original);
      part.bytes_per_pixel = 1;
      Dimming(grey, w, h, s, part);
      EXPECT_EQ(grey, test::GreyBytes(whole)) << "grey, drawn part only";
      dimmed += whole.pix != original.pix;
    }
  }
  EXPECT_GT(dimmed, 20);  // most of the frames had something to dim
}

// A frame much wider than what was drawn on it: only the words of the drawn
// columns are worked on, and the result is still that of the whole frame,
// wherever the part starts and ends within a word.
TEST(Dimming, PartInTheMiddleOfAWideFrameGivesTheWholeResult) {
  std::mt19937 rng(11);
  int64_t dimmed = 0;
  for (int round = 0; round < 24; ++round) {
    const int64_t w = 300 + static_cast<int64_t>(rng() % 400), h = 40 + static_cast<int64_t>(rng() % 50);
    const int64_t pw = 40 + static_cast<int64_t>(rng() % 150), ph = 20 + static_cast<int64_t>(rng() % 20);
    const int64_t px = static_cast<int64_t>(rng() % static_cast<uint32_t>(w - pw));
    const int64_t py = static_cast<int64_t>(rng() % static_cast<uint32_t>(h - ph));
    const TestFrame small = test::RandomFrame(static_cast<uint32_t>(rng()), pw, ph, kWhite, kBlack);
    TestFrame original(w, h, kBlack);
    for (int64_t y = 0; y < ph; ++y) {
      for (int64_t x = 0; x < pw; ++x) original.Set(px + x, py + y, small.Get(x, y));
    }
    Settings s = Homogeneous(1 + static_cast<int64_t>(rng() % 4), 90, 1 + round % 3);
    s.mode = static_cast<uint8_t>(1 + round % 2);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", part at " + std::to_string(px));
    TestFrame whole = original;
    Dimming(whole.pix, w, h, s);
    Layout part;
    part.bytes_per_pixel = 1;
    part.x0 = px, part.y0 = py, part.x1 = px + pw, part.y1 = py + ph;
    std::vector<uint8_t> grey = test::GreyBytes(original);
    Dimming(grey, w, h, s, part);
    EXPECT_EQ(grey, test::GreyBytes(whole));
    part.bytes_per_pixel = 4;
    TestFrame rgba = original;
    Dimming(rgba.pix, w, h, s, part);
    EXPECT_EQ(rgba.pix, whole.pix);
    dimmed += whole.pix != original.pix;
  }
  EXPECT_GT(dimmed, 12);
}

// Sets exactly the bytes whose bits are set, in whole words, parts of words
// and across words.
TEST(SetGreyBits, SetsTheBytesOfTheSetBitsOnly) {
  const std::vector<std::vector<uint64_t>> cases = {
      {0, 0},
      {~uint64_t{0}, 0},
      {0x8000000000000001ull, ~uint64_t{0}},
      {0xF0F0F0F0F0F0F0F0ull, 0x1ull, 0x8000000000000000ull},
      {~uint64_t{0}, ~uint64_t{0}, 0x00FF00FF00FF00FFull},
  };
  for (const auto& bits : cases) {
    std::vector<uint8_t> row(bits.size() * 64);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> want = row;
    for (size_t i = 0; i < row.size(); ++i) {
      if ((bits[i / 64] >> (i % 64)) & 1) want[i] = 204;
    }
    SetGreyBits(row.data(), bits, 204);
    EXPECT_EQ(row, want);
  }
}

}  // namespace
}  // namespace zorv::dimming
