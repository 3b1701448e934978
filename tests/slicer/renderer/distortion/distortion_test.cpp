/*
 * Tests the lens-distortion table. Table::Calc builds a per-pixel source map from the frame size,
 * a centre and a factor, and ApplyFix moves pixels through that map. Every two-buffer result is
 * checked byte for byte against a plain double-precision reference. The in-place overloads, which
 * take a byte depth, a blank colour and the drawn rectangle, are then checked against that
 * two-buffer result. Further tests cover refusals, MemoryFor against HeldBytes, and reusing one
 * table for frame after frame.
 */
#include "slicer/renderer/distortion/distortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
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
  // The radius scale grows with the frame diagonal and shrinks as the factor grows: for 81x61 at F
  // 0.5, r = sqrt(10282 / 0.5) ≈ 143.4. The factor's sign is dropped here; it only chooses between
  // pulling and pushing below.
  const double r = std::sqrt(static_cast<double>(w * w + h * h) / std::fabs(f));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy)) / r;
      // atan(d)/d is below one for every d > 0, so every source lies nearer the centre than its
      // pixel. At the centre d is zero and k is one, so the source is the pixel itself.
      const double k = d == 0 ? 1 : std::atan(d) / d;
      // Example for 81x61, centre (40,30), F 0.5, pixel (0,0): d = 50/143.4 ≈ 0.349 and k ≈ 0.962,
      // giving a source of about (1.51, 1.13).
      const double sx = cx + dx * k, sy = cy + dy * k;
      const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
      // A source outside the frame is stored as -1, so a single sign test later marks it as
      // unreachable.
      table.push_back(inside ? sx : -1);
      table.push_back(inside ? sy : -1);
    }
  // Bilinear between the four pixels around (x, y), fractions in 256ths:
  // the weights sum to one, the sum is rounded to nearest.
  auto aa = [&](double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    // The fraction is rounded to 256ths and capped at one. For x = 1.51, 0.51*256 + 0.5 floors to
    // 131, so the weight is 131/256. A fraction of 0.999 rounds to 256, so all weight goes to the
    // right tap.
    const double ax = std::min(256.0, std::floor((x - fx) * 256 + 0.5)) / 256;
    const double ay = std::min(256.0, std::floor((y - fy) * 256 + 0.5)) / 256;
    double acc[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        // The right and lower taps are clamped to the last column and row, because floor(x)+1 can
        // equal w when x lies in the last column.
        const uint8_t* p = in.At(std::min<int64_t>(int64_t(fx) + i, w - 1), std::min<int64_t>(int64_t(fy) + j, h - 1));
        const double weight = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
        for (int c = 0; c < 3; ++c) acc[c] += weight * p[c];
      }
    std::vector<uint8_t> px{0, 0, 0, 255};
    // Each weighted sum is rounded to nearest. Since the weights sum to one, a uniform
    // neighbourhood returns its value exactly.
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::floor(acc[c] + 0.5));
    return px;
  };
  std::vector<uint8_t> out(in.pix.size(), 0);
  // When pushing, a destination may receive no pixel at all. Setting alpha to 255 in advance
  // leaves such pixels opaque black.
  if (f < 0)
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const double sx = table[(y * w + x) * 2], sy = table[(y * w + x) * 2 + 1];
      size_t o = (y * w + x) * 4;
      std::vector<uint8_t> px;
      // Sources stored as -1 fall into this branch and are written opaque black.
      if (sx < 0 || std::floor(sx) >= w || sy < 0 || std::floor(sy) >= h) {
        px = {0, 0, 0, 255};
      } else if (f > 0) {
        px = aa(sx, sy);
      } else {
        // When pushing, the pixel is sampled at its own whole position and written at the floor of
        // its source. If two pixels land on one target, the later one in row-major order wins.
        px = aa(x, y);
        o = (static_cast<int64_t>(std::floor(sy)) * w + static_cast<int64_t>(std::floor(sx))) * 4;
      }
      std::copy(px.begin(), px.end(), out.begin() + o);
    }
  return out;
}

// R rises with x and G with y, so a pixel's value shows where it came from. max(w-1, 1) avoids
// dividing by zero in one-pixel-wide frames. Alpha varies between 100 and 149, while the
// correction always writes 255.
TestFrame Gradient(int64_t w, int64_t h) {
  TestFrame f(w, h);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      f.Set(x, y, {uint8_t(x * 255 / std::max<int64_t>(w - 1, 1)), uint8_t(y * 255 / std::max<int64_t>(h - 1, 1)),
                   uint8_t((x * 7 + y * 13) % 256), uint8_t(100 + x % 50)});
  return f;
}

// The seed is fixed, so a failing trial can be repeated from the printed size, centre and factor.
TEST(Barrel, AgreesWithThePlainTableOnRandomFrames) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 120; ++trial) {
    const int64_t w = 1 + static_cast<int64_t>(rng() % 70), h = 1 + static_cast<int64_t>(rng() % 50);
    TestFrame in = trial % 2 ? Gradient(w, h) : test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack);
    // Centres inside and outside the frame, factors both ways.
    const int64_t cx = static_cast<int64_t>(rng() % (2 * w + 10)) - w / 2 - 5;
    const int64_t cy = static_cast<int64_t>(rng() % (2 * h + 10)) - h / 2 - 5;
    // The magnitude ranges from 0.01 to 4.009, never zero, because a zero factor yields no table.
    // The sign is chosen at random.
    const double f = (static_cast<double>(rng() % 4000) / 1000.0 + 0.01) * (rng() % 2 ? 1 : -1);
    auto [table, err] = Table::Calc(w, h, cx, cy, f);
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(table);
    // The output is prefilled with 77 so that any byte ApplyFix leaves unwritten shows up as a
    // mismatch.
    std::vector<uint8_t> out(in.pix.size(), 77);
    ASSERT_FALSE(table->ApplyFix(in.pix, out, w, h));
    ASSERT_EQ(out, Reference(in, cx, cy, f))
        << "trial " << trial << ": " << w << "x" << h << " centre " << cx << "," << cy << " F " << f;
  }
}

TEST(Barrel, FactorZeroIsNoCorrection) {
  // A zero factor means no correction. Calc reports it as a null table with no error, not as a
  // refusal.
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
  // At the centre d is zero, so the source is exactly the centre and the pixel is copied
  // unchanged.
  EXPECT_EQ(table->Source(40, 30), (std::pair<double, double>{40, 30}));
  // Only RGB is compared, because Gradient's alpha lies between 100 and 149 while the output alpha
  // is 255.
  EXPECT_EQ((format::RGBA{got.Get(40, 30).R, got.Get(40, 30).G, got.Get(40, 30).B, 0}),
            (format::RGBA{in.Get(40, 30).R, in.Get(40, 30).G, in.Get(40, 30).B, 0}));
  // By the worked numbers, this source is about (1.51, 1.13), inside the frame and right of and
  // below the corner.
  const auto [sx, sy] = table->Source(0, 0);
  EXPECT_GT(sx, 0);
  EXPECT_GT(sy, 0);
  // The corner shows the gradient from where its light now comes from.
  EXPECT_GT(got.Get(0, 0).R, 0);
  EXPECT_GT(got.Get(0, 0).G, 0);
  EXPECT_LT(got.Get(80, 60).R, 255);
  // A stronger factor pulls from closer to the centre.
  auto [strong, e2] = Table::Calc(81, 61, 40, 30, 2);
  // At F 2 the scale is about 71.7, so d ≈ 0.697 and k ≈ 0.874. The corner's source moves to about
  // x = 5.04, beyond 1.51.
  EXPECT_GT(strong->Source(0, 0).first, sx);
}

TEST(Barrel, WholeSourcePositionsCopyExactly) {
  // Along the centre row and column every source lies on a whole row or
  // column; at the centre both are whole, and the pixel is copied unchanged.
  TestFrame in = Gradient(9, 9);
  auto [table, err] = Table::Calc(9, 9, 4, 4, 1);
  std::vector<uint8_t> out(in.pix.size());
  ASSERT_FALSE(table->ApplyFix(in.pix, out, 9, 9));
  // The position (3,5) is whole, so both fractions are zero and all weight falls on one tap. The
  // result is the input pixel with alpha set to 255.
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
        // The disc has radius 60 around (100,80), an area of about 11300 pixels.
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
          // A bilinear mix of values in {0, v} with weights summing to one, rounded to nearest,
          // cannot exceed v.
          EXPECT_LE(o[0], v);
          const auto [sx, sy] = table->Source(x, y);
          // A source whose four taps all lie inside the disc.
          bool inside = sx >= 0;
          for (int i = 0; i < 2 && inside; ++i)
            for (int j = 0; j < 2 && inside; ++j) {
              // The four taps are the whole pixels around the source, floor and floor+1 in each
              // direction, measured from the disc centre.
              const double px = std::floor(sx) + i - 100, py = std::floor(sy) + j - 80;
              inside = px * px + py * py <= 60 * 60;
            }
          // Exactness is required only when pulling. With a push the value is written at another
          // position, so push frames are judged by the count below.
          if (inside && f > 0) {
            ASSERT_EQ(o[0], v) << "pixel " << x << "," << y << " F " << f;
            ++full;
          }
          if (o[0] == v) ++full;
        }
      // Well over half the disc area must come out at exactly v, for every value and factor.
      EXPECT_GT(full, 8000) << "F " << f;
    }
  }
}

TEST(Barrel, PushLeavesUnreachedPixelsOpaqueBlack) {
  TestFrame in(60, 40, kWhite);
  // At F -1.5, each input pixel lands at its source, which lies nearer the centre, so the border
  // destinations are never written.
  auto [table, err] = Table::Calc(60, 40, 30, 20, -1.5);
  ASSERT_TRUE(table);
  // The output is prefilled with 9, so the border black shows the unreached pixels are written
  // rather than left as they were.
  std::vector<uint8_t> out(in.pix.size(), 9);
  ASSERT_FALSE(table->ApplyFix(in.pix, out, 60, 40));
  TestFrame got(60, 40);
  got.pix = out;
  // Every input pixel lands closer to the centre: the border is not reached.
  EXPECT_EQ(got.Get(0, 0), kBlack);
  EXPECT_EQ(got.Get(59, 39), kBlack);
  EXPECT_EQ(got.Get(30, 20), kWhite);
  // A uniform white input samples to exact white, so every output pixel is either white or the
  // unreached black.
  EXPECT_EQ(got.Count(kWhite) + got.Count(kBlack), 60 * 40);
  EXPECT_GT(got.Count(kBlack), 0);
}

TEST(Barrel, OtherFrameSizesAreRefused) {
  auto [table, err] = Table::Calc(20, 10, 10, 5, 1);
  ASSERT_TRUE(table);
  TestFrame in(10, 20, kWhite);  // the same number of pixels, turned
  std::vector<uint8_t> out(in.pix.size(), 9);
  // The table was made for 20x10. A 10x20 frame has the same byte count but is still refused, and
  // the message names both shapes.
  const Error e = table->ApplyFix(in.pix, out, 10, 20);
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("20x10"), std::string::npos) << e.message();
  EXPECT_NE(e.message().find("10x20"), std::string::npos) << e.message();
  // A refused call leaves the output buffer exactly as it was.
  EXPECT_EQ(out, std::vector<uint8_t>(in.pix.size(), 9));
  // Short buffers are refused as well.
  std::vector<uint8_t> small(20 * 10 * 4 - 4);
  EXPECT_TRUE(table->ApplyFix(small, out, 20, 10));
  std::vector<uint8_t> frame = in.pix;
  // The in-place overload refuses the wrong shape too and leaves the frame untouched.
  EXPECT_TRUE(table->ApplyFix(frame, 10, 20));
  EXPECT_EQ(frame, in.pix);
}

TEST(Barrel, BadInputsAreRefused) {
  // Calc reports refusal through the second member of its pair. Non-finite factors, a zero width
  // and a centre of 2^40 are refused, while a centre thousands of pixels off still gets a table.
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
  // The in-place result must equal the two-buffer result on every call, not only the first.
  for (int i = 0; i < 3; ++i) {  // the second time round, a kept buffer is reused
    std::vector<uint8_t> frame = in.pix;
    ASSERT_FALSE(table->ApplyFix(frame, 30, 20));
    EXPECT_EQ(frame, want);
  }
}


// A frame as the drawer leaves it: blank everywhere but in the part it drew,
// where discs and boxes of fill and their soft edges lie, part of them
// reaching past the part's edge is cut off at it.
struct Drawn {
  // The whole frame: blank outside the part, shapes within it.
  TestFrame rgba;
  // The rectangle the shapes were clipped to, also handed to ApplyFix as the drawn part.
  img::PixelRect part;
};

Drawn DrawnFrame(std::mt19937& rng, int64_t w, int64_t h, img::PixelRect part, format::RGBA fill,
                 format::RGBA blank) {
  Drawn d{TestFrame(w, h, blank), part};
  const auto uni = [&](int64_t lo, int64_t hi) {
    // max(lo, hi) keeps the distribution valid when an upper bound falls below its lower one.
    return std::uniform_int_distribution<int64_t>(lo, std::max(lo, hi))(rng);
  };
  // An empty part draws nothing and draws no random numbers, so the frame stays all blank.
  if (part.Empty()) return d;
  const int shapes = static_cast<int>(uni(1, 6));
  for (int i = 0; i < shapes; ++i) {
    // Each shape has its centre inside the part and a radius from 1 to a third of the part's width
    // (at least 2). A box uses the larger axis distance, so it comes out square.
    const double cx = static_cast<double>(uni(part.X0, part.X1 - 1));
    const double cy = static_cast<double>(uni(part.Y0, part.Y1 - 1));
    const double r = static_cast<double>(uni(1, std::max<int64_t>(2, (part.X1 - part.X0) / 3)));
    const bool box = uni(0, 1) == 1;
    for (int64_t y = part.Y0; y < part.Y1; ++y)
      for (int64_t x = part.X0; x < part.X1; ++x) {
        const double dist = box ? std::max(std::fabs(x - cx), std::fabs(y - cy))
                                : std::hypot(x - cx, y - cy);
        if (dist > r + 1) continue;
        // One pixel of soft edge between fill and blank.
        const double a = std::clamp(r + 1 - dist, 0.0, 1.0);
        const auto mix = [&](uint8_t f, uint8_t b) {
          return static_cast<uint8_t>(std::lround(a * f + (1 - a) * b));
        };
        d.rgba.Set(x, y, {mix(fill.R, blank.R), mix(fill.G, blank.G), mix(fill.B, blank.B), 255});
      }
  }
  return d;
}

std::vector<uint8_t> Grey(const TestFrame& f) {
  std::vector<uint8_t> g(static_cast<size_t>(f.w * f.h));
  // The red byte stands for the whole pixel. This is faithful only when R, G and B are equal,
  // which is why callers request grey only for grey colours.
  for (size_t i = 0; i < g.size(); ++i) g[i] = f.pix[i * 4];
  return g;
}

// Corrects the frame where it lies (grey or RGBA) and checks it against the
// correction through a second buffer, byte for byte, and that every pixel
// outside the part it says may differ is the blank colour.
void ExpectInPlaceAgrees(const Table& table, const Drawn& d, format::RGBA blank, bool grey,
                         const std::string& what) {
  const int64_t w = d.rgba.w, h = d.rgba.h;
  std::vector<uint8_t> want(d.rgba.pix.size());
  // The two-buffer correction of the RGBA frame is the expected result for both byte depths.
  ASSERT_FALSE(table.ApplyFix(d.rgba.pix, want, w, h)) << what;
  std::vector<uint8_t> frame = grey ? Grey(d.rgba) : d.rgba.pix;
  // Drawn goes in as the drawn part and is read back after the call as the area outside which
  // every pixel must be the blank colour.
  img::PixelRect drawn = d.part;
  // The data pointer is kept so the test can tell whether the call replaced the frame's storage.
  const uint8_t* before = frame.data();
  ASSERT_FALSE(table.ApplyFix(frame, w, h, grey ? 1 : 4, {blank.R, blank.G, blank.B}, drawn))
      << what;
  // A pulling lens with its centre in the frame needs no second frame.
  const bool centreInside = table.Centre().first >= 0 && table.Centre().first < w &&
                            table.Centre().second >= 0 && table.Centre().second < h;
  // Only a pulling lens with its centre inside the frame is required to keep the same storage.
  // Other cases may correct through a second buffer.
  if (table.Factor() > 0 && centreInside) {
    EXPECT_EQ(frame.data(), before) << what << ": corrected through a second buffer";
  }
  if (grey) {
    for (size_t i = 0; i < frame.size(); ++i) {
      // The RGBA reference must itself be grey, so its red byte is the grey value to compare
      // against.
      ASSERT_EQ(want[i * 4], want[i * 4 + 1]) << what;
      ASSERT_EQ(want[i * 4], want[i * 4 + 2]) << what;
      ASSERT_EQ(frame[i], want[i * 4]) << what << " pixel " << i % w << "," << i / w;
    }
  } else {
    for (size_t i = 0; i < frame.size(); ++i) {
      ASSERT_EQ(frame[i], want[i]) << what << " pixel " << i / 4 % w << "," << i / 4 / w
                                   << " byte " << i % 4;
    }
  }
  const size_t bpp = grey ? 1 : 4;
  // Outside the reported part, only the colour bytes are checked against the blank; alpha is not.
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      if (x >= drawn.X0 && x < drawn.X1 && y >= drawn.Y0 && y < drawn.Y1) continue;
      const uint8_t* p = frame.data() + (y * w + x) * bpp;
      ASSERT_EQ(p[0], blank.R) << what << " outside the drawn part at " << x << "," << y;
      if (!grey) {
        ASSERT_EQ(p[1], blank.G) << what;
        ASSERT_EQ(p[2], blank.B) << what;
      }
    }
}

TEST(BarrelInPlace, AgreesWithTheSecondBufferOnATableOfCases) {
  const format::RGBA grey20{0x20, 0x20, 0x20, 255}, grey90{90, 90, 90, 255};
  const format::RGBA navy{10, 20, 30, 255}, orange{250, 140, 20, 255};
  struct Case {
    const char* name;
    int64_t w, h, cx, cy;
    double f;
    img::PixelRect part;
    format::RGBA fill, blank;
  };
  // Cases cover the centre inside, outside and far off; non-black blanks; parts at corners and
  // edges; empty parts; pushing; frames one pixel wide or tall; and a factor of 40.
  const Case cases[] = {
      {"centre in the middle", 160, 90, 80, 45, 0.1, {20, 10, 140, 80}, kWhite, kBlack},
      {"strong, odd size", 97, 61, 48, 30, 0.9, {5, 3, 90, 58}, kWhite, kBlack},
      {"off centre", 120, 80, 30, 60, 0.3, {40, 5, 118, 40}, kWhite, kBlack},
      {"centre left of the frame", 120, 80, -40, 40, 0.5, {0, 0, 120, 80}, kWhite, kBlack},
      {"centre below and right", 120, 80, 150, 100, 0.5, {10, 10, 100, 70}, kWhite, kBlack},
      {"centre far away", 90, 70, 4000, -3000, 2.0, {0, 0, 90, 70}, kWhite, kBlack},
      {"grey blank, centre outside", 100, 70, -20, 35, 0.4, {30, 20, 60, 50}, kWhite, grey20},
      {"grey blank, centre inside", 100, 70, 50, 35, 0.4, {30, 20, 60, 50}, grey90, grey20},
      {"coloured blank", 100, 70, 110, 80, 0.3, {0, 0, 50, 35}, orange, navy},
      {"drawn part at the top left corner", 128, 96, 64, 48, 0.2, {0, 0, 12, 9}, kWhite, kBlack},
      {"drawn part at the bottom right", 128, 96, 64, 48, 0.2, {115, 85, 128, 96}, kWhite, kBlack},
      {"drawn part at the right edge, centre outside", 128, 96, 200, 48, 0.6, {120, 0, 128, 96},
       kWhite, grey20},
      {"nothing drawn", 64, 48, 32, 24, 0.2, {}, kWhite, kBlack},
      {"nothing drawn, grey blank, centre outside", 64, 48, -10, -10, 0.2, {}, kWhite, grey20},
      {"push", 120, 80, 60, 40, -0.2, {10, 10, 110, 70}, kWhite, kBlack},
      {"push, grey blank", 120, 80, 60, 40, -0.3, {10, 10, 110, 70}, kWhite, grey20},
      {"push, centre outside", 120, 80, -30, 100, -0.5, {10, 10, 110, 70}, kWhite, kBlack},
      {"one row", 50, 1, 25, 0, 0.5, {0, 0, 50, 1}, kWhite, kBlack},
      {"one column", 1, 50, 0, 25, 0.5, {0, 0, 1, 50}, kWhite, grey20},
      {"one pixel", 1, 1, 0, 0, 0.5, {0, 0, 1, 1}, kWhite, kBlack},
      {"very strong", 80, 60, 40, 30, 40.0, {0, 0, 80, 60}, kWhite, kBlack},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    auto [table, err] = Table::Calc(c.w, c.h, c.cx, c.cy, c.f);
    ASSERT_FALSE(err) << c.name;
    ASSERT_TRUE(table) << c.name;
    // Three rounds draw different shapes from the shared generator, so one table sees several
    // frames.
    for (int round = 0; round < 3; ++round) {
      const Drawn d = DrawnFrame(rng, c.w, c.h, c.part, c.fill, c.blank);
      // The grey run is added only when both colours are grey; RGBA is always checked.
      const bool greyColours = c.fill.R == c.fill.G && c.fill.G == c.fill.B &&
                               c.blank.R == c.blank.G && c.blank.G == c.blank.B;
      if (greyColours) ExpectInPlaceAgrees(*table, d, c.blank, true, std::string(c.name) + " grey");
      ExpectInPlaceAgrees(*table, d, c.blank, false, std::string(c.name) + " RGBA");
    }
  }
}

TEST(BarrelInPlace, AgreesWithTheSecondBufferOnRandomFrames) {
  std::mt19937 rng(23);
  const auto uni = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int trial = 0; trial < 300; ++trial) {
    // Width runs from 1 to 140 and height from 1 to 100. The centre can fall up to half a frame
    // plus 5 outside on any side, and one trial in five pushes.
    const int64_t w = uni(1, 140), h = uni(1, 100);
    const int64_t cx = uni(-w / 2 - 5, w + w / 2 + 5), cy = uni(-h / 2 - 5, h + h / 2 + 5);
    const double f = (static_cast<double>(uni(1, 3000)) / 1000.0) * (uni(0, 4) == 0 ? -1 : 1);
    const int64_t x0 = uni(0, w - 1), y0 = uni(0, h - 1);
    // The part always holds at least one pixel and lies within the frame.
    const img::PixelRect part{x0, y0, uni(x0 + 1, w), uni(y0 + 1, h)};
    // The blank is black two times in three; otherwise it is a nonzero grey. Fill is grey too, so
    // alternate trials can take the one-byte path.
    const uint8_t b = uni(0, 2) == 0 ? static_cast<uint8_t>(uni(1, 255)) : 0;
    const uint8_t v = static_cast<uint8_t>(uni(0, 255));
    const format::RGBA blank{b, b, b, 255}, fill{v, v, v, 255};
    auto [table, err] = Table::Calc(w, h, cx, cy, f);
    ASSERT_FALSE(err);
    const Drawn d = DrawnFrame(rng, w, h, part, fill, blank);
    const std::string what = "trial " + std::to_string(trial) + ": " + std::to_string(w) + "x" +
                             std::to_string(h) + " centre " + std::to_string(cx) + "," +
                             std::to_string(cy) + " F " + std::to_string(f);
    // Even trials check one byte per pixel, odd trials four.
    ExpectInPlaceAgrees(*table, d, blank, trial % 2 == 0, what);
  }
}

// A frame at the size of a printer's screen: what a layer of small features
// spread over the whole plate gives, grey and RGBA.
TEST(BarrelInPlace, AgreesWithTheSecondBufferAtScreenSize) {
  const int64_t w = 1280, h = 720;
  TestFrame frame(w, h, kBlack);
  std::mt19937 rng(3);
  // The grid is 45 pixels apart starting at 30, so the last centres are at 660 and 1245. With the
  // ±16 square, everything drawn stays within the part inset by 14.
  for (int64_t gy = 30; gy < h - 30; gy += 45)
    for (int64_t gx = 30; gx < w - 30; gx += 45) {
      const double r = static_cast<double>(rng() % 15);
      for (int64_t y = gy - 16; y <= gy + 16; ++y)
        for (int64_t x = gx - 16; x <= gx + 16; ++x) {
          // A soft edge of half a pixel: a radius of zero still lights the centre at a = 0.5,
          // which rounds to 128.
          const double a = std::clamp(r + 0.5 - std::hypot(x - gx, y - gy), 0.0, 1.0);
          const uint8_t v = static_cast<uint8_t>(std::lround(255 * a));
          frame.Set(x, y, {v, v, v, 255});
        }
    }
  const Drawn d{frame, {14, 14, w - 14, h - 14}};
  for (const double f : {0.1, 0.25, -0.1}) {
    for (const auto& [cx, cy] : {std::pair<int64_t, int64_t>{640, 360}, {200, 500}}) {
      auto [table, err] = Table::Calc(w, h, cx, cy, f);
      ASSERT_FALSE(err);
      const std::string what = "F " + std::to_string(f) + " centre " + std::to_string(cx);
      ExpectInPlaceAgrees(*table, d, kBlack, true, what + " grey");
      ExpectInPlaceAgrees(*table, d, kBlack, false, what + " RGBA");
    }
  }
}

// One table corrects frame after frame on one thread, as a job's worker
// does: what it keeps of one frame (which pixels differ from their
// neighbours) must not leak into the next, whose drawn part lies elsewhere,
// is smaller or larger, or is empty.
TEST(BarrelInPlace, FramesOneAfterAnotherKeepNothingOfTheLast) {
  const int64_t w = 301, h = 187;
  // The parts include the full frame, corner and edge strips, an empty part and a single pixel, so
  // each frame's part differs from the one before.
  const img::PixelRect parts[] = {
      {0, 0, w, h},     {5, 4, 60, 40},      {220, 140, 301, 187}, {},
      {100, 0, 180, h}, {0, 90, w, 100},     {0, 0, w, h},         {150, 90, 151, 91},
  };
  std::mt19937 rng(31);
  for (const double f : {0.1, 0.7}) {
    for (const auto& [cx, cy] : {std::pair<int64_t, int64_t>{150, 93}, {40, 170}}) {
      auto [table, err] = Table::Calc(w, h, cx, cy, f);
      ASSERT_FALSE(err);
      for (int pass = 0; pass < 2; ++pass) {
        for (const img::PixelRect& part : parts) {
          // The second pass repeats every part with a grey blank on the same table.
          const format::RGBA blank = pass == 0 ? kBlack : format::RGBA{40, 40, 40, 255};
          const Drawn d = DrawnFrame(rng, w, h, part, kWhite, blank);
          const std::string what = "F " + std::to_string(f) + " centre " + std::to_string(cx) +
                                   "," + std::to_string(cy) + " part " + std::to_string(part.X0) +
                                   "," + std::to_string(part.Y0) + " pass " + std::to_string(pass);
          ExpectInPlaceAgrees(*table, d, blank, true, what + " grey");
          ExpectInPlaceAgrees(*table, d, blank, false, what + " RGBA");
        }
      }
    }
  }
}

// What a job reserves for its lens before the table is made is what the
// table holds; a pulling lens corrects every frame where it lies, whatever
// its centre, so it holds no second frame.
TEST(BarrelInPlace, MemoryForIsWhatTheTableHolds) {
  struct Case {
    int64_t w, h, cx, cy;
    double f;
  };
  const Case cases[] = {
      {160, 90, 80, 45, 0.1},     {97, 61, 48, 30, 0.9},    {120, 80, 30, 60, 0.3},
      {120, 80, -40, 40, 0.5},    {120, 80, 150, 100, 0.5}, {90, 70, 4000, -3000, 2.0},
      {50, 1, 25, 0, 0.5},        {1, 50, 0, 25, 0.5},      {1, 1, 0, 0, 0.5},
      {80, 60, 40, 30, 40.0},     {301, 187, 0, 300, 0.2},  {120, 80, 60, 40, -0.2},
      {120, 80, -30, 100, -0.5},  {33, 17, 16, 8, -3.0},
  };
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " centre " +
                             std::to_string(c.cx) + "," + std::to_string(c.cy) + " F " +
                             std::to_string(c.f);
    auto [table, err] = Table::Calc(c.w, c.h, c.cx, c.cy, c.f);
    ASSERT_FALSE(err) << what;
    for (const int bpp : {1, 4}) {
      // MemoryFor is given the same arguments as Calc plus the bytes per pixel, and its table
      // figure must equal what the built table reports.
      const Table::Memory m = Table::MemoryFor(c.w, c.h, c.cx, c.cy, c.f, bpp);
      EXPECT_EQ(m.table, table->HeldBytes()) << what;
      if (c.f < 0) {
        // A push needs exactly one whole frame of the given depth per call.
        EXPECT_EQ(m.perCall, c.w * c.h * bpp) << what << ": a second frame";
        continue;
      }
      // A pull needs more than one row per call, yet must still correct in place, as the pointer
      // check below shows.
      EXPECT_GT(m.perCall, c.w * bpp) << what << ": a row at least";
      TestFrame in = test::RandomFrame(static_cast<uint32_t>(rng()), c.w, c.h, kWhite, kBlack);
      std::vector<uint8_t> frame = bpp == 1 ? Grey(in) : in.pix;
      const uint8_t* before = frame.data();
      img::PixelRect drawn{0, 0, c.w, c.h};
      ASSERT_FALSE(table->ApplyFix(frame, c.w, c.h, bpp, {0, 0, 0}, drawn)) << what;
      EXPECT_EQ(frame.data(), before) << what << ": corrected through a second frame";
    }
  }
  // No lens, or one the table refuses, keeps nothing.
  EXPECT_EQ(Table::MemoryFor(100, 100, 50, 50, 0, 1).table, 0);
  EXPECT_EQ(Table::MemoryFor(100, 100, 50, 50, std::nan(""), 1).perCall, 0);
  EXPECT_EQ(Table::MemoryFor(0, 100, 50, 50, 0.1, 1).table, 0);
}

TEST(BarrelInPlace, RefusesFramesOfAnotherShape) {
  auto [table, err] = Table::Calc(20, 10, 10, 5, 0.3);
  ASSERT_FALSE(err);
  img::PixelRect drawn{0, 0, 20, 10};
  // Two hundred bytes fit a 20x10 frame only at one byte per pixel; 199 bytes is one short.
  std::vector<uint8_t> grey(200, 0), shortFrame(199, 0);
  // A width of 21, a short buffer and depths of 3 and 4 are each refused. Only the matching shape
  // at depth 1 is accepted.
  EXPECT_TRUE(table->ApplyFix(grey, 21, 10, 1, {0, 0, 0}, drawn));
  EXPECT_TRUE(table->ApplyFix(shortFrame, 20, 10, 1, {0, 0, 0}, drawn));
  EXPECT_TRUE(table->ApplyFix(grey, 20, 10, 3, {0, 0, 0}, drawn));
  EXPECT_TRUE(table->ApplyFix(grey, 20, 10, 4, {0, 0, 0}, drawn));
  EXPECT_FALSE(table->ApplyFix(grey, 20, 10, 1, {0, 0, 0}, drawn));
}

}  // namespace
}  // namespace zorv::distortion
