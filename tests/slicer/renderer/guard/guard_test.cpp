#include "slicer/renderer/guard/guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"

namespace zorv::guard {
namespace {

constexpr format::RGBA kWhite{255, 255, 255, 255};
constexpr format::RGBA kBlack{0, 0, 0, 255};

img::Frame Draw(int64_t w, int64_t h, const std::function<bool(int64_t, int64_t)>& solid) {
  img::Frame f = img::Frame::Allocate(w, h);
  auto b = f.bytes();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = &b[static_cast<size_t>((y * w + x) * 4)];
      p[0] = p[1] = p[2] = solid(x, y) ? 255 : 0;
      p[3] = 255;
    }
  }
  return f;
}

Squares Measure(const img::Frame& f, int64_t res) {
  return Squares::Of(f.bytes(), f.width_px(), f.height_px(), res, kWhite, kBlack, f.Drawn);
}

// The rule read directly off two frames, pixel by pixel, for comparison.
bool Direct(const img::Frame& lower, const img::Frame& upper, int64_t res) {
  const int64_t w = lower.width_px(), h = lower.height_px();
  auto solid = [w](const img::Frame& f, int64_t x, int64_t y) {
    return f.bytes()[static_cast<size_t>((y * w + x) * 4)] != 0;
  };
  for (int64_t c = 0; c < w / res; ++c) {
    for (int64_t r = 0; r < h / res; ++r) {
      bool over = true;
      for (int64_t y = r * res; y < (r + 1) * res && over; ++y) {
        for (int64_t x = c * res; x < (c + 1) * res && over; ++x) {
          over = !solid(lower, x, y) && solid(upper, x, y);
        }
      }
      if (over) return true;
    }
  }
  return false;
}

TEST(SquareSide, PixelsInEightTenthsOfAMillimetre) {
  EXPECT_EQ(SquareSide(50), 16);
  EXPECT_EQ(SquareSide(35), 22);
  EXPECT_EQ(SquareSide(0), 2);
  EXPECT_EQ(SquareSide(1000), 2);
  EXPECT_EQ(SquareSide(-5), 2);
}

TEST(OverhangCheck, IslandsAgainstTheSquares) {
  const int64_t w = 100, h = 60, res = 16;
  const auto none = Draw(w, h, [](int64_t, int64_t) { return false; });
  struct Case {
    const char* name;
    std::function<bool(int64_t, int64_t)> lower, upper;
    bool overhang;
  };
  const Case cases[] = {
      {"island covering a whole square", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 20 && x < 50 && y >= 10 && y < 40; }, true},
      {"island of 15 x 15 covers no square", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 17 && x < 32 && y >= 17 && y < 32; }, false},
      {"20 x 20 island across square borders covers none",
       [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 10 && x < 30 && y >= 10 && y < 30; }, false},
      {"one lower pixel in every square supports it",
       [](int64_t x, int64_t y) { return x % 16 == 7 && y % 16 == 7; },
       [](int64_t, int64_t) { return true; }, false},
      {"the partial strip at the right is not checked", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t) { return x >= 96; }, false},
      {"a model growing from the plate", [](int64_t x, int64_t y) { return x < 40 && y < 40; },
       [](int64_t x, int64_t y) { return x < 40 && y < 40; }, false},
  };
  for (const Case& c : cases) {
    const auto lower = Draw(w, h, c.lower);
    const auto upper = Draw(w, h, c.upper);
    EXPECT_EQ(overhangCheck(Measure(lower, res), Measure(upper, res)), c.overhang) << c.name;
    EXPECT_EQ(Direct(lower, upper, res), c.overhang) << c.name << " (direct)";
  }
  (void)none;
}

// Squares measured only where the frame was drawn give what a full scan
// gives, for any island and any drawn rectangle that holds it.
TEST(Squares, DrawnPartGivesTheSameAsTheWholeFrame) {
  for (int k = 0; k < 40; ++k) {
    const int64_t x0 = (k * 7) % 60, y0 = (k * 11) % 40, s = 5 + k % 30;
    auto f = Draw(96, 64, [&](int64_t x, int64_t y) {
      return x >= x0 && x < x0 + s && y >= y0 && y < y0 + s && (x + y) % 17 != 0;
    });
    f.DrawnEverywhere();
    const Squares whole = Measure(f, 8);
    f.Drawn = {x0, y0, std::min<int64_t>(x0 + s, 96), std::min<int64_t>(y0 + s, 64)};
    const Squares part = Measure(f, 8);
    EXPECT_EQ(whole.empty, part.empty) << k;
    EXPECT_EQ(whole.full, part.full) << k;
  }
}

// Layers come in any order; each pair is checked once both are there; the
// upper layer of an overhang is recorded; nothing is held afterwards.
TEST(Guard, RecordsTheUpperLayerOfEachOverhangWhateverTheOrder) {
  format::Options o;
  o.PWidth = 64;
  o.PHeight = 64;
  o.XRes = 200;  // 4-pixel squares
  o.FillColor = kWhite;
  o.BlankColor = kBlack;
  Guard g(o, 4);
  EXPECT_EQ(g.Res(), 4);
  // Layer 1 a block, 2 the same, 3 a floating island, 4 the island again.
  auto block = [](int64_t x, int64_t y) { return x < 20 && y < 20; };
  auto island = [](int64_t x, int64_t y) { return x >= 40 && y >= 40; };
  g.Validate(3, Draw(64, 64, island));
  g.Validate(1, Draw(64, 64, block));
  g.Validate(4, Draw(64, 64, island));
  g.Validate(2, Draw(64, 64, block));
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{3});
  EXPECT_EQ(g.Held(), 0u);
}

TEST(Guard, WrongFrameSizeIsReportedOnceAndCheckingGoesOn) {
  format::Options o;
  o.PWidth = 64;
  o.PHeight = 64;
  o.XRes = 200;
  o.FillColor = kWhite;
  o.BlankColor = kBlack;
  test::LogCapture log;
  Guard g(o, 2);
  g.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return false; }));
  g.Validate(2, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(log.HasRecord("Guard", "Error", "Layer size does not match printer resolution"));
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{2});
}

TEST(Guard, OneLayerAndStoppedJobsRecordNothing) {
  format::Options o;
  o.PWidth = o.PHeight = 32;
  o.XRes = 200;
  o.FillColor = kWhite;
  o.BlankColor = kBlack;
  Guard one(o, 1);
  one.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(one.Faulty().empty());
  Guard stopped(o, 2);
  o.KillKey = true;
  stopped.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return false; }));
  stopped.Validate(2, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(stopped.Faulty().empty());
}

}  // namespace
}  // namespace zorv::guard
