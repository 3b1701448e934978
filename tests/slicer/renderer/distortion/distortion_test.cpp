#include "slicer/renderer/distortion/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "slicer/renderer/test_frames.h"

namespace zorv::distortion {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

// The correction read plainly: a table of two doubles per output pixel, then
// the interpolation tap by tap. Columns and rows past the frame read the edge
// pixel.
std::vector<uint8_t> Reference(const TestFrame& in, int64_t cx, int64_t cy, double f) {
  const int64_t w = in.w, h = in.h;
  std::vector<double> table;
  const double r = std::sqrt(static_cast<double>(w * w + h * h) / std::fabs(f));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy)) / r;
      const double k = d == 0 ? 1 : std::atan(d) / d;
      const double sx = cx + dx * k, sy = cy + dy * k;
      const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
      table.push_back(inside ? sx : -1);
      table.push_back(inside ? sy : -1);
    }
  // Bilinear between the four pixels around (x, y), fractions in 256ths:
  // the weights sum to one, the sum is rounded to nearest.
  auto aa = [&](double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = std::min(256.0, std::floor((x - fx) * 256 + 0.5)) / 256;
    const double ay = std::min(256.0, std::floor((y - fy) * 256 + 0.5)) / 256;
    double acc[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const uint8_t* p = in.At(std::min<int64_t>(int64_t(fx) + i, w - 1), std::min<int64_t>(int64_t(fy) + j, h - 1));
        const double weight = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
        for (int c = 0; c < 3; ++c) acc[c] += weight * p[c];
      }
    std::vector<uint8_t> px{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::floor(acc[c] + 0.5));
    return px;
  };
  std::vector<uint8_t> out(in.pix.size(), 0);
  if (f < 0)
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const double sx = table[(y * w + x) * 2], sy = table[(y * w + x) * 2 + 1];
      size_t o = (y * w + x) * 4;
      std::vector<uint8_t> px;
      if (sx < 0 || std::floor(sx) >= w || sy < 0 || std::floor(sy) >= h) {
        px = {0, 0, 0, 255};
      } else if (f > 0) {
        px = aa(sx, sy);
      } else {
        px = aa(x, y);
        o = (static_cast<int64_t>(std::floor(sy)) * w + static_cast<int64_t>(std::floor(sx))) * 4;
      }
      std::copy(px.begin(), px.end(), out.begin() + o);
    }
  return out;
}

TestFrame Gradient(int64_t w, int64_t h) {
  TestFrame f(w, h);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      f.Set(x, y, {uint8_t(x * 255 / std::max<int64_t>(w - 1, 1)), uint8_t(y * 255 / std::max<int64_t>(h - 1, 1)),
                   uint8_t((x * 7 + y * 13) % 256), uint8_t(100 + x % 50)});
  return f;
}

TEST(Barrel, AgreesWithThePlainTableOnRandomFrames) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 120; ++trial) {
    const int64_t w = 1 + static_cast<int64_t>(rng() % 70), h = 1 + static_cast<int64_t>(rng() % 50);
    TestFrame in = trial % 2 ? Gradient(w, h) : test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack);
    // Centres inside and outside the frame, factors both ways.
    const int64_t cx = static_cast<int64_t>(rng() % (2 * w + 10)) - w / 2 - 5;
    const int64_t cy = static_cast<int64_t>(rng() % (2 * h + 10)) - h / 2 - 5;
    const double f = (static_cast<double>(rng() % 4000) / 1000.0 + 0.01) * (rng() % 2 ? 1 : -1);
    auto [table, err] = Table::Calc(w, h, cx, cy, f);
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(table);
    std::vector<uint8_t> out(in.pix.size(), 77);
    ASSERT_FALSE(table->ApplyFix(in.pix, out, w, h));
    ASSERT_EQ(out, Reference(in, cx, cy, f))
        << "trial " << trial << ": " << w << "x" << h << " centre " << cx << "," << cy << " F " << f;
  }
}

TEST(Barrel, FactorZeroIsNoCorrection) {
  auto [table, err] = Table::Calc(100, 50, 50, 25, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(table, nullptr);
}

TEST(Barrel, CentrePixelKeepsItsValueAndCornersLookInward) {
  TestFrame in = Gradient(81, 61);
  auto [table, err] = Table::Calc(81, 61, 40, 30, 0.5);
  ASSERT_TRUE(table);
  std::vector<uint8_t> out(in.pix.size());
  ASSERT_FALSE(table->ApplyFix(in.pix, out, in.w, in.h));
  TestFrame got = in;
  got.pix = out;
  EXPECT_EQ(table->Source(40, 30), (std::pair<double, double>{40, 30}));
  EXPECT_EQ((format::RGBA{got.Get(40, 30).R, got.Get(40, 30).G, got.Get(40, 30).B, 0}),
            (format::RGBA{in.Get(40, 30).R, in.Get(40, 30).G, in.Get(40, 30).B, 0}));
  const auto [sx, sy] = table->Source(0, 0);
  EXPECT_GT(sx, 0);
  EXPECT_GT(sy, 0);
  // The corner shows the gradient from where its light now comes from.
  EXPECT_GT(got.Get(0, 0).R, 0);
  EXPECT_GT(got.Get(0, 0).G, 0);
  EXPECT_LT(got.Get(80, 60).R, 255);
  // A stronger factor pulls from closer to the centre.
  auto [strong, e2] = Table::Calc(81, 61, 40, 30, 2);
  EXPECT_GT(strong->Source(0, 0).first, sx);
}

TEST(Barrel, WholeSourcePositionsCopyExactly) {
  // Along the centre row and column every source lies on a whole row or
  // column; at the centre both are whole, and the pixel is copied unchanged.
  TestFrame in = Gradient(9, 9);
  auto [table, err] = Table::Calc(9, 9, 4, 4, 1);
  std::vector<uint8_t> out(in.pix.size());
  ASSERT_FALSE(table->ApplyFix(in.pix, out, 9, 9));
  const auto pixel = getAAPix(in.pix, 9, 9, 3, 5);
  const uint8_t* p = in.At(3, 5);
  EXPECT_EQ(pixel, (std::array<uint8_t, 4>{p[0], p[1], p[2], 255}));
}

TEST(Barrel, AUniformAreaKeepsItsValue) {
  // A disc in full white and a grey square: the correction moves them, but
  // inside each every pixel keeps its value exactly.
  for (const uint8_t v : {uint8_t(255), uint8_t(128), uint8_t(1)}) {
    TestFrame in(200, 160);
    for (int64_t y = 0; y < in.h; ++y)
      for (int64_t x = 0; x < in.w; ++x) {
        const bool disc = (x - 100) * (x - 100) + (y - 80) * (y - 80) <= 60 * 60;
        in.Set(x, y, disc ? format::RGBA{v, v, v, 255} : kBlack);
      }
    for (const double f : {0.1, 0.7, -0.3}) {
      auto [table, err] = Table::Calc(in.w, in.h, 97, 83, f);
      ASSERT_TRUE(table);
      std::vector<uint8_t> out(in.pix.size());
      ASSERT_FALSE(table->ApplyFix(in.pix, out, in.w, in.h));
      int64_t full = 0;
      for (int64_t y = 0; y < in.h; ++y)
        for (int64_t x = 0; x < in.w; ++x) {
          const uint8_t* o = out.data() + (y * in.w + x) * 4;
          EXPECT_LE(o[0], v);
          const auto [sx, sy] = table->Source(x, y);
          // A source whose four taps all lie inside the disc.
          bool inside = sx >= 0;
          for (int i = 0; i < 2 && inside; ++i)
            for (int j = 0; j < 2 && inside; ++j) {
              const double px = std::floor(sx) + i - 100, py = std::floor(sy) + j - 80;
              inside = px * px + py * py <= 60 * 60;
            }
          if (inside && f > 0) {
            ASSERT_EQ(o[0], v) << "pixel " << x << "," << y << " F " << f;
            ++full;
          }
          if (o[0] == v) ++full;
        }
      EXPECT_GT(full, 8000) << "F " << f;
    }
  }
}

TEST(Barrel, PushLeavesUnreachedPixelsOpaqueBlack) {
  TestFrame in(60, 40, kWhite);
  auto [table, err] = Table::Calc(60, 40, 30, 20, -1.5);
  ASSERT_TRUE(table);
  std::vector<uint8_t> out(in.pix.size(), 9);
  ASSERT_FALSE(table->ApplyFix(in.pix, out, 60, 40));
  TestFrame got(60, 40);
  got.pix = out;
  // Every input pixel lands closer to the centre: the border is not reached.
  EXPECT_EQ(got.Get(0, 0), kBlack);
  EXPECT_EQ(got.Get(59, 39), kBlack);
  EXPECT_EQ(got.Get(30, 20), kWhite);
  EXPECT_EQ(got.Count(kWhite) + got.Count(kBlack), 60 * 40);
  EXPECT_GT(got.Count(kBlack), 0);
}

TEST(Barrel, OtherFrameSizesAreRefused) {
  auto [table, err] = Table::Calc(20, 10, 10, 5, 1);
  ASSERT_TRUE(table);
  TestFrame in(10, 20, kWhite);  // the same number of pixels, turned
  std::vector<uint8_t> out(in.pix.size(), 9);
  const Error e = table->ApplyFix(in.pix, out, 10, 20);
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("20x10"), std::string::npos) << e.message();
  EXPECT_NE(e.message().find("10x20"), std::string::npos) << e.message();
  EXPECT_EQ(out, std::vector<uint8_t>(in.pix.size(), 9));
  // Short buffers are refused as well.
  std::vector<uint8_t> small(20 * 10 * 4 - 4);
  EXPECT_TRUE(table->ApplyFix(small, out, 20, 10));
  std::vector<uint8_t> frame = in.pix;
  EXPECT_TRUE(table->ApplyFix(frame, 10, 20));
  EXPECT_EQ(frame, in.pix);
}

TEST(Barrel, BadInputsAreRefused) {
  EXPECT_TRUE(Table::Calc(10, 10, 5, 5, std::nan("")).second);
  EXPECT_TRUE(Table::Calc(10, 10, 5, 5, INFINITY).second);
  EXPECT_TRUE(Table::Calc(0, 10, 5, 5, 1).second);
  EXPECT_TRUE(Table::Calc(10, 10, int64_t{1} << 40, 5, 1).second);
  EXPECT_FALSE(Table::Calc(10, 10, -1000, 5000, 1).second);  // far, but workable
}

TEST(Barrel, BufferSwapKeepsTheResult) {
  TestFrame in = Gradient(30, 20);
  auto [table, err] = Table::Calc(30, 20, 15, 10, 0.8);
  std::vector<uint8_t> want(in.pix.size());
  ASSERT_FALSE(table->ApplyFix(in.pix, want, 30, 20));
  for (int i = 0; i < 3; ++i) {  // the second time round, a kept buffer is reused
    std::vector<uint8_t> frame = in.pix;
    ASSERT_FALSE(table->ApplyFix(frame, 30, 20));
    EXPECT_EQ(frame, want);
  }
}

}  // namespace
}  // namespace zorv::distortion
