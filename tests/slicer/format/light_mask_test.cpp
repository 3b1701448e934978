#include "slicer/format/light_mask.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "slicer/format/options_json.h"

namespace zorv::format {
namespace {

using Pixels = std::vector<uint8_t>;

// An RGBA picture of w x h whose pixel (x, y) is px(x, y).
Pixels Picture(int64_t w, int64_t h, const std::function<RGBA(int64_t, int64_t)>& px) {
  Pixels p;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const RGBA c = px(x, y);
      p.insert(p.end(), {c.R, c.G, c.B, c.A});
    }
  }
  return p;
}

RGBA Grey(uint8_t v, uint8_t a = 255) { return {v, v, v, a}; }

// Row y of a grey mask, one byte a pixel, however it is held.
Pixels GreyValues(const LightMask& m, int64_t y) {
  const LightMask::Row row = m.GreyRow(y);
  if (row.bytes != nullptr) return Pixels(row.bytes, row.bytes + m.width_px());
  Pixels out;
  for (uint32_t run : row.runs) out.resize(static_cast<size_t>(LightMask::RunEnd(run)), LightMask::RunValue(run));
  return out;
}

struct Case {
  const char* name;
  int64_t w, h;
  std::function<RGBA(int64_t, int64_t)> px;
  bool grey;
};

std::vector<Case> Cases() {
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(300 * 20);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
  return {
      {"one pixel", 1, 1, [](int64_t, int64_t) { return Grey(200); }, true},
      {"even", 64, 8, [](int64_t, int64_t) { return Grey(230); }, true},
      {"falloff toward the corners", 301, 17,
       [](int64_t x, int64_t y) {
         const double dx = (x - 150) / 150.0, dy = (y - 8) / 8.0;
         return Grey(static_cast<uint8_t>(255 - 38 * (dx * dx + dy * dy)));
       },
       true},
      {"noise", 300, 20, [noise](int64_t x, int64_t y) { return Grey(noise[static_cast<size_t>(y * 300 + x)]); },
       true},
      // Rows of 14, 10, 8, ... runs of 40 pixels: on both sides of where runs
      // stop paying (a quarter of the row's bytes).
      {"runs of every length", 40, 7,
       [](int64_t x, int64_t y) { return Grey(static_cast<uint8_t>(x / (y + 3) * 10)); }, true},
      {"grey, alpha varies", 50, 5, [](int64_t x, int64_t y) { return Grey(100, static_cast<uint8_t>(x * y)); },
       true},
      {"coloured first pixel", 7, 3,
       [](int64_t x, int64_t y) { return x + y == 0 ? RGBA{0, 1, 2, 255} : Grey(9); }, false},
      {"coloured last pixel", 7, 3,
       [](int64_t x, int64_t y) { return x == 6 && y == 2 ? RGBA{5, 5, 6, 255} : Grey(9); }, false},
      {"coloured in the middle of a falloff", 120, 9,
       [](int64_t x, int64_t y) { return x == 60 && y == 4 ? RGBA{200, 100, 50, 3} : Grey(static_cast<uint8_t>(x)); },
       false},
  };
}

TEST(LightMask, StandsForTheSamePictureHoweverItIsHeld) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Pixels p = Picture(c.w, c.h, c.px);
    const LightMask m = LightMask::FromRGBA(p, c.w, c.h);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.Grey(), c.grey);
    EXPECT_TRUE(m.Fits(c.w, c.h));
    EXPECT_FALSE(m.Fits(c.w + 1, c.h));
    EXPECT_EQ(m.RGBABytes(), p.size());
    EXPECT_EQ(m.ToRGBA(), p);
    // options.json's text: the base64 of the RGBA bytes, whatever the row
    // length leaves over from one row to the next.
    EXPECT_EQ(m.Base64(), Base64(p.data(), p.size()));
    // And in pieces of whole groups of four, the same text joined.
    std::string joined;
    EXPECT_FALSE(m.Base64Pieces([&joined](std::string_view piece) {
      EXPECT_EQ(piece.size() % 4, 0u);
      joined.append(piece);
      return Error();
    }));
    EXPECT_EQ(joined, m.Base64());
    if (c.grey) {
      EXPECT_TRUE(m.ColourBytes().empty());
      for (int64_t y = 0; y < c.h; ++y) {
        Pixels want;
        for (int64_t x = 0; x < c.w; ++x) want.push_back(c.px(x, y).R);
        EXPECT_EQ(GreyValues(m, y), want) << "row " << y;
      }
    } else {
      EXPECT_EQ(Pixels(m.ColourBytes().begin(), m.ColourBytes().end()), p);
      EXPECT_EQ(m.GreyRow(0).bytes, nullptr);
      EXPECT_TRUE(m.GreyRow(0).runs.empty());
    }
  }
}

// A grey mask takes one byte a pixel at most, and far less where its light
// changes slowly; only a coloured one takes four.
TEST(LightMask, HoldsAGreyMaskInAByteAPixelOrLess) {
  const int64_t w = 4000, h = 60;
  const auto falloff = [&](int64_t x, int64_t y) {
    const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
    return Grey(static_cast<uint8_t>(255 - 38 * (dx * dx + dy * dy)));
  };
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(static_cast<size_t>(w * h));
  for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
  const auto pixels = static_cast<size_t>(w * h);

  const LightMask smooth = LightMask::FromRGBA(Picture(w, h, falloff), w, h);
  EXPECT_LT(smooth.HeldBytes(), pixels / 8);
  const LightMask noisy = LightMask::FromRGBA(
      Picture(w, h, [&](int64_t x, int64_t y) { return Grey(noise[static_cast<size_t>(y * w + x)]); }), w, h);
  EXPECT_GE(noisy.HeldBytes(), pixels);
  EXPECT_LT(noisy.HeldBytes(), pixels + pixels / 8);
  const LightMask coloured = LightMask::FromRGBA(
      Picture(w, h, [&](int64_t x, int64_t y) { return x == 3 && y == 50 ? RGBA{1, 2, 3, 4} : falloff(x, y); }), w,
      h);
  EXPECT_FALSE(coloured.Grey());
  EXPECT_GE(coloured.HeldBytes(), pixels * 4);
}

TEST(LightMask, NoMaskFromTooFewBytesOrRows) {
  const Pixels p(4 * 4 * 4, 100);
  EXPECT_TRUE(LightMask::FromRGBA(std::span<const uint8_t>(p).first(p.size() - 1), 4, 4).empty());
  EXPECT_TRUE(LightMask::FromRGBA(p, 0, 4).empty());
  EXPECT_TRUE(LightMask::FromRGBA(p, 4, -1).empty());
  LightMask::Builder b(4, 4);
  for (int y = 0; y < 3; ++y) b.AddRow(p.data());
  EXPECT_TRUE(b.Finish().empty());

  const LightMask none;
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.Grey());
  EXPECT_FALSE(none.Fits(0, 0));
  EXPECT_EQ(none.RGBABytes(), 0u);
  EXPECT_EQ(none.Base64(), "");
}

}  // namespace
}  // namespace zorv::format
