#include "slicer/renderer/elephant/elephant.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::elephant {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

Settings Homogeneous(int64_t wall, float amount, int64_t layer = 1, int64_t layers = 3) {
  Settings s;
  s.layer = layer;
  s.wall_px = wall;
  s.layers = layers;
  s.type = 2;
  s.amount = amount;
  s.fill = kWhite;
  s.blank = kBlack;
  return s;
}

// The four scans as the rule states them, each keeping a flag and a counter
// that start afresh on every row or column, marking in a separate plane;
// then the marked pixels are dimmed. `lit` tells a lit pixel.
void Reference(TestFrame& f, const Settings& s, int channel, uint8_t blankValue) {
  if (s.type == 0 || s.wall_px == 0 || s.layer > s.layers) return;
  std::vector<bool> mark(static_cast<size_t>(f.w * f.h), false);
  auto lit = [&](int64_t x, int64_t y) { return f.At(x, y)[channel] != blankValue; };
  auto scan = [&](int64_t n, int64_t len, auto at) {
    for (int64_t i = 0; i < n; ++i) {
      bool prev = false, flag = false;
      int64_t k = 0;
      for (int64_t j = 0; j < len; ++j) {
        const auto [x, y] = at(i, j);
        const bool v = lit(x, y);
        if (!prev && v) flag = true;
        if (!v || k > s.wall_px) flag = false, k = 0;
        if (flag) mark[static_cast<size_t>(y * f.w + x)] = true, ++k;
        prev = v;
      }
    }
  };
  using P = std::pair<int64_t, int64_t>;
  scan(f.h, f.w, [](int64_t i, int64_t j) { return P{j, i}; });
  scan(f.h, f.w, [&](int64_t i, int64_t j) { return P{f.w - 1 - j, i}; });
  scan(f.w, f.h, [](int64_t i, int64_t j) { return P{i, j}; });
  scan(f.w, f.h, [&](int64_t i, int64_t j) { return P{i, f.h - 1 - j}; });
  const float r = s.amount / 255.0f;
  for (int64_t y = 0; y < f.h; ++y) {
    for (int64_t x = 0; x < f.w; ++x) {
      if (!mark[static_cast<size_t>(y * f.w + x)]) continue;
      uint8_t* p = f.At(x, y);
      const bool even = (y * f.w + x) % 2 == 0;
      const bool sameRow = (y % 2) == (s.layer % 2);
      if (s.type != 1 || even == sameRow) {
        for (int c = 0; c < 3; ++c) {
          const float d = static_cast<float>(p[c]) * r;
          p[c] = d <= 0 ? 0 : d >= 255 ? 255 : static_cast<uint8_t>(d);
        }
      }
      p[3] = 255;
    }
  }
}

TEST(Elephant, AgreesWithTheFourScansOnRandomFrames) {
  const struct {
    format::RGBA fill, blank;
    int channel;
  } colours[] = {
      {kWhite, kBlack, 0},
      {{90, 90, 90, 255}, {10, 10, 10, 255}, 0},   // grey on dark grey
      {{20, 230, 20, 255}, {20, 0, 60, 255}, 1},   // green decides
  };
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    const auto& c = colours[trial % 3];
    const int64_t w = 1 + static_cast<int64_t>(rng() % 140);
    const int64_t h = 1 + static_cast<int64_t>(rng() % 60);
    TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, c.fill, c.blank);
    // Some alpha values that are not 255, to see which pixels get 255.
    for (int i = 0; i < 20; ++i) f.At(rng() % w, rng() % h)[3] = static_cast<uint8_t>(rng());
    Settings s = Homogeneous(1 + static_cast<int64_t>(rng() % 8), static_cast<float>(rng() % 300),
                             1 + static_cast<int64_t>(rng() % 4), 4);
    s.type = static_cast<uint8_t>(1 + rng() % 2);
    s.fill = c.fill;
    s.blank = c.blank;
    TestFrame want = f;
    Reference(want, s, c.channel, c.channel == 0 ? c.blank.R : c.channel == 1 ? c.blank.G : c.blank.B);
    Dimming(f.pix, w, h, s);
    ASSERT_EQ(f.pix, want.pix) << "trial " << trial << ": " << w << "x" << h << " wall "
                               << s.wall_px << " type " << int(s.type);
  }
}

TEST(Elephant, WithPixelDimmingEqualsOneAfterTheOther) {
  std::mt19937 rng(41);
  int bothChanged = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int64_t w = 1 + static_cast<int64_t>(rng() % 150);
    const int64_t h = 1 + static_cast<int64_t>(rng() % 70);
    const bool grey = trial % 4 == 3;
    const format::RGBA fill = grey ? format::RGBA{150, 150, 150, 255} : kWhite;
    const TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, fill, kBlack);
    dimming::Settings d;
    d.layer = 1 + static_cast<int64_t>(rng() % 4);
    d.wall_px = static_cast<int64_t>(rng() % 7);
    d.skip_layers = static_cast<int64_t>(rng() % 2);
    d.mode = static_cast<uint8_t>(rng() % 3);
    // Amount 0 turns dimmed pixels blank, which changes the elephant's edges.
    d.amount = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    d.fill = fill;
    d.blank = kBlack;
    Settings e = Homogeneous(static_cast<int64_t>(rng() % 6), static_cast<float>(rng() % 256), d.layer, 3);
    e.type = static_cast<uint8_t>(rng() % 3);
    e.fill = fill;

    TestFrame want = f, got = f;
    dimming::Dimming(want.pix, w, h, d);
    const bool dimmed = want.pix != f.pix;
    const auto afterDimming = want.pix;
    Dimming(want.pix, w, h, e);
    bothChanged += dimmed && want.pix != afterDimming;
    WithPixelDimming(got.pix, w, h, d, e);
    ASSERT_EQ(got.pix, want.pix) << "trial " << trial << ": " << w << "x" << h << " dim wall "
                                 << d.wall_px << " amount " << int(d.amount) << " band " << e.wall_px;

    // A correction that follows gets every row once, in order, when both are
    // done with it: changing the row then (here, halving its light, which
    // would move the band's edges and the dimming's solid were the row read
    // again) gives the frame both make, then changed.
    auto halve = [&](std::vector<uint8_t>& pix, int64_t y) {
      for (int64_t i = y * w * 4; i < (y + 1) * w * 4; ++i) {
        if (i % 4 != 3) pix[static_cast<size_t>(i)] = static_cast<uint8_t>(pix[static_cast<size_t>(i)] / 2);
      }
    };
    TestFrame handed = f;
    int64_t next = 0;
    WithPixelDimming(handed.pix, w, h, d, e, {}, [&](int64_t y) {
      ASSERT_EQ(y, next) << "trial " << trial;
      ++next;
      halve(handed.pix, y);
    });
    EXPECT_EQ(next, h) << "trial " << trial;
    for (int64_t y = 0; y < h; ++y) halve(want.pix, y);
    ASSERT_EQ(handed.pix, want.pix) << "trial " << trial << ", rows handed over";
  }
  EXPECT_GT(bothChanged, 30);
}

// Grey frames (one byte a pixel) get the band, alone and after pixel
// dimming, as their RGBA frames do, and reading only the drawn part changes
// nothing: both types, the first layers and those past them, walls that
// reach the frame's border, blanks that are not black.
TEST(Elephant, GreyFramesAndTheDrawnPartGiveTheWholeRGBAResult) {
  const struct {
    format::RGBA fill, blank;
  } colours[] = {{kWhite, kBlack},
                 {{150, 150, 150, 255}, kBlack},
                 {{200, 200, 200, 255}, {40, 40, 40, 255}},
                 {kBlack, kWhite}};
  std::mt19937 rng(43);
  int changed = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const auto& c = colours[trial % 4];
    const int64_t w = 1 + static_cast<int64_t>(rng() % 150);
    const int64_t h = 1 + static_cast<int64_t>(rng() % 70);
    const TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, c.fill, c.blank);
    dimming::Settings d;
    d.layer = 1 + static_cast<int64_t>(rng() % 4);
    d.wall_px = static_cast<int64_t>(rng() % 7);
    d.mode = static_cast<uint8_t>(rng() % 3);
    d.amount = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    d.fill = c.fill;
    d.blank = c.blank;
    Settings e = Homogeneous(static_cast<int64_t>(rng() % 6), static_cast<float>(rng() % 256), d.layer, 3);
    e.type = static_cast<uint8_t>(1 + rng() % 2);
    e.fill = c.fill;
    e.blank = c.blank;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(w) + "x" + std::to_string(h));

    const test::Bounds b = test::DrawnBounds(f, c.blank);
    dimming::Layout part;
    part.x0 = b.x0, part.y0 = b.y0, part.x1 = b.x1, part.y1 = b.y1;
    dimming::Layout greyPart = part;
    greyPart.bytes_per_pixel = 1;

    TestFrame wantBand = f, gotBand = f;
    Dimming(wantBand.pix, w, h, e);
    Dimming(gotBand.pix, w, h, e, part);
    ASSERT_EQ(gotBand.pix, wantBand.pix) << "band, RGBA, drawn part";
    std::vector<uint8_t> grey = test::GreyBytes(f);
    Dimming(grey, w, h, e, greyPart);
    ASSERT_EQ(grey, test::GreyBytes(wantBand)) << "band, grey";

    TestFrame want = f, got = f;
    WithPixelDimming(want.pix, w, h, d, e);
    WithPixelDimming(got.pix, w, h, d, e, part);
    ASSERT_EQ(got.pix, want.pix) << "with dimming, RGBA, drawn part";
    grey = test::GreyBytes(f);
    WithPixelDimming(grey, w, h, d, e, greyPart);
    ASSERT_EQ(grey, test::GreyBytes(want)) << "with dimming, grey";
    changed += want.pix != f.pix;
  }
  EXPECT_GT(changed, 100);
}

// Dimming and the band on a frame much wider than what was drawn on it: the
// dimming works only on the words of the drawn columns and skips rows with
// nothing to dim, and the band still gets every row it needs.
TEST(Elephant, WithPixelDimmingOnAPartOfAWideFrame) {
  std::mt19937 rng(77);
  int changed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int64_t w = 260 + static_cast<int64_t>(rng() % 300), h = 50 + static_cast<int64_t>(rng() % 40);
    const int64_t pw = 30 + static_cast<int64_t>(rng() % 150), ph = 20 + static_cast<int64_t>(rng() % 25);
    const int64_t px = static_cast<int64_t>(rng() % static_cast<uint32_t>(w - pw));
    const int64_t py = static_cast<int64_t>(rng() % static_cast<uint32_t>(h - ph));
    const TestFrame small = test::RandomFrame(static_cast<uint32_t>(rng()), pw, ph, kWhite, kBlack);
    TestFrame f(w, h, kBlack);
    for (int64_t y = 0; y < ph; ++y) {
      for (int64_t x = 0; x < pw; ++x) f.Set(px + x, py + y, small.Get(x, y));
    }
    dimming::Settings d;
    d.layer = 1 + trial % 3;
    d.wall_px = 1 + static_cast<int64_t>(rng() % 5);
    d.mode = static_cast<uint8_t>(1 + trial % 2);
    d.amount = 150;
    d.fill = kWhite;
    d.blank = kBlack;
    Settings e = Homogeneous(static_cast<int64_t>(rng() % 5), 100, d.layer, trial % 4 == 0 ? 0 : 3);
    e.type = static_cast<uint8_t>(1 + rng() % 2);
    SCOPED_TRACE("trial " + std::to_string(trial));
    TestFrame want = f;
    WithPixelDimming(want.pix, w, h, d, e);
    dimming::Layout part;
    part.bytes_per_pixel = 1;
    part.x0 = px, part.y0 = py, part.x1 = px + pw, part.y1 = py + ph;
    std::vector<uint8_t> grey = test::GreyBytes(f);
    std::vector<int64_t> handed;
    WithPixelDimming(grey, w, h, d, e, part, [&](int64_t y) { handed.push_back(y); });
    ASSERT_EQ(grey, test::GreyBytes(want));
    ASSERT_EQ(handed.size(), static_cast<size_t>(h));
    for (int64_t y = 0; y < h; ++y) ASSERT_EQ(handed[static_cast<size_t>(y)], y);
    changed += want.pix != f.pix;
  }
  EXPECT_GT(changed, 25);
}

TEST(Elephant, BandOfWallPlusOnePixelsAtHalfLight) {
  // ElephantWall 2 marks 3 pixels inward from each edge; 127.5 / 255 halves
  // 255 to 127.
  TestFrame f(60, 60, kBlack);
  f.Rect(10, 10, 50, 50, kWhite);
  Dimming(f.pix, f.w, f.h, Homogeneous(2, 127.5f));
  const format::RGBA half{127, 127, 127, 255};
  EXPECT_EQ(f.Count(half), 40 * 40 - 34 * 34);
  EXPECT_EQ(f.Count(kWhite), 34 * 34);
  for (int64_t x = 10; x < 13; ++x) EXPECT_EQ(f.Get(x, 30), half) << x;
  EXPECT_EQ(f.Get(13, 30), kWhite);
  EXPECT_EQ(f.Get(46, 30), kWhite);
  EXPECT_EQ(f.Get(47, 30), half);
  EXPECT_EQ(f.Get(30, 12), half);
  EXPECT_EQ(f.Get(30, 13), kWhite);
  EXPECT_EQ(f.Get(30, 47), half);
}

TEST(Elephant, HollowWallsGetBandsOnBothSides) {
  // A ring 10 pixels thick around a hole: bands of 3 along the outer and the
  // inner edge, 4 untouched pixels between them.
  TestFrame f(80, 80, kBlack);
  f.Rect(10, 10, 70, 70, kWhite);
  f.Rect(20, 20, 60, 60, kBlack);
  Dimming(f.pix, f.w, f.h, Homogeneous(2, 127.5f));
  const int64_t y = 40;
  std::string row;
  for (int64_t x = 8; x < 22; ++x) row += f.Get(x, y) == kBlack ? '.' : f.Get(x, y) == kWhite ? '#' : 'o';
  EXPECT_EQ(row, "..ooo####ooo..");
}

TEST(Elephant, BorderCountsAsOutsideTheSolid) {
  TestFrame f(30, 20, kBlack);
  f.Rect(0, 0, 15, 20, kWhite);  // touches the left, top and bottom borders
  Dimming(f.pix, f.w, f.h, Homogeneous(1, 0));
  EXPECT_EQ(f.Get(0, 10).R, 0);
  EXPECT_EQ(f.Get(1, 10).R, 0);
  EXPECT_EQ(f.Get(2, 10).R, 255);
  EXPECT_EQ(f.Get(7, 0).R, 0);
  EXPECT_EQ(f.Get(7, 19).R, 0);
  EXPECT_EQ(f.Get(7, 2).R, 255);
}

TEST(Elephant, OnlyTheFirstLayersAndWhenSwitchedOn) {
  TestFrame original(40, 40, kBlack);
  original.Rect(5, 5, 35, 35, kWhite);
  struct Case {
    const char* name;
    Settings s;
    bool changes;
  } cases[] = {
      {"last treated layer", Homogeneous(2, 0, 3, 3), true},
      {"layer after ElephantLayers", Homogeneous(2, 0, 4, 3), false},
      {"type 0", [] { auto s = Homogeneous(2, 0); s.type = 0; return s; }(), false},
      {"wall 0", Homogeneous(0, 0), false},
      {"fill equals blank", [] { auto s = Homogeneous(2, 0); s.fill = kBlack; return s; }(), false},
  };
  for (const auto& c : cases) {
    TestFrame f = original;
    Dimming(f.pix, f.w, f.h, c.s);
    EXPECT_EQ(f.pix != original.pix, c.changes) << c.name;
  }
}

TEST(Elephant, WallDeeperThanTheFrameMarksEverything) {
  TestFrame f(12, 9, kBlack);
  f.Rect(2, 2, 10, 7, kWhite);
  Dimming(f.pix, f.w, f.h, Homogeneous(int64_t{1} << 40, 0));
  EXPECT_EQ(f.Count(kWhite), 0);
  EXPECT_EQ(f.Count(kBlack), 12 * 9);
}

}  // namespace
}  // namespace zorv::elephant
