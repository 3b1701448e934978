#include "slicer/renderer/dimming/rows.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "slicer/renderer/test_frames.h"

namespace zorv::dimming {
namespace {

using test::kBlack;
using test::kWhite;

bool Bit(const std::vector<uint64_t>& bits, int64_t x) { return (bits[x / 64] >> (x % 64)) & 1; }

TEST(SolidBits, EveryWayOfComparingMatchesThePixelTestAtEveryWidth) {
  std::mt19937 rng(7);
  const struct {
    format::RGBA fill, blank;
  } colours[] = {{kWhite, kBlack},
                 {{128, 128, 128, 255}, kBlack},
                 {{0, 200, 0, 255}, {0, 0, 0, 0}},
                 {kBlack, kWhite}};  // solid is 0 in every deciding byte
  const auto variants = SolidBitsVariants();
  ASSERT_GE(variants.size(), 1u);
  for (const auto& variant : variants) {
    for (size_t ci = 0; ci < std::size(colours); ++ci) {
      const auto& c = colours[ci];
      // The second test: another pair of colours, as the elephant foot's
      // blank test runs beside the dimming's solid test.
      const auto& other = colours[(ci + 1) % std::size(colours)];
      const Solid tests[2] = {Solid::Of(c.fill, c.blank), Solid::Of(other.blank, other.fill)};
      for (int64_t w : {1, 3, 15, 16, 17, 63, 64, 65, 127, 128, 200, 1000}) {
        const test::TestFrame f =
            test::RandomFrame(static_cast<uint32_t>(rng()), w, 1, c.fill, c.blank);
        std::vector<uint64_t> one(WordsFor(w), ~uint64_t{0}), a(one), b(one);
        uint64_t* const outOne[1] = {one.data()};
        uint64_t* const outTwo[2] = {a.data(), b.data()};
        variant.one(f.pix.data(), w, tests, outOne);
        variant.two(f.pix.data(), w, tests, outTwo);
        for (int64_t x = 0; x < static_cast<int64_t>(one.size()) * 64; ++x) {
          const bool want0 = x < w && tests[0](f.At(x, 0));
          const bool want1 = x < w && tests[1](f.At(x, 0));
          ASSERT_EQ(Bit(one, x), want0) << variant.name << " width " << w << " x " << x;
          ASSERT_EQ(Bit(a, x), want0) << variant.name << " pair, width " << w << " x " << x;
          ASSERT_EQ(Bit(b, x), want1) << variant.name << " pair, width " << w << " x " << x;
        }
      }
    }
  }
}

TEST(SolidBits, TestsThatMarkNothingGiveNoBits) {
  const test::TestFrame f(70, 1, kWhite);
  const Solid none = Solid::Of(kWhite, kWhite), white = Solid::Of(kWhite, kBlack);
  std::vector<uint64_t> a(2, 1), b(2, 1);
  SolidBits(f.pix.data(), 70, none, a.data());
  EXPECT_EQ(a, (std::vector<uint64_t>{0, 0}));
  SolidBits2(f.pix.data(), 70, white, none, a.data(), b.data());
  EXPECT_EQ(a, (std::vector<uint64_t>{~uint64_t{0}, (uint64_t{1} << 6) - 1}));
  EXPECT_EQ(b, (std::vector<uint64_t>{0, 0}));
}

TEST(Solid, OnlyTheChannelsInWhichFillAndBlankDifferDecide) {
  const Solid green = Solid::Of({10, 200, 30, 255}, {10, 0, 30, 255});
  const uint8_t a[4] = {99, 200, 99, 0}, b[4] = {10, 199, 30, 255};
  EXPECT_TRUE(green(a));  // red and blue agree in fill and blank: ignored
  EXPECT_FALSE(green(b));
  const Solid none = Solid::Of(kWhite, kWhite);
  const uint8_t white[4] = {255, 255, 255, 255};
  EXPECT_FALSE(none(white));  // a fill that looks like the blank marks nothing
}

TEST(ForEachRun, FindsEveryRunOfSetBits) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t words = 1 + rng() % 4;
    std::vector<uint64_t> bits(words);
    for (auto& w : bits) {
      // Long runs and single bits alike.
      w = (rng() % 3 == 0) ? ~uint64_t{0} : (static_cast<uint64_t>(rng()) << 32 | rng());
      if (rng() % 4 == 0) w = 0;
    }
    std::vector<std::pair<int64_t, int64_t>> want, got;
    int64_t start = -1;
    const int64_t n = static_cast<int64_t>(words * 64);
    for (int64_t x = 0; x <= n; ++x) {
      const bool on = x < n && Bit(bits, x);
      if (on && start < 0) start = x;
      if (!on && start >= 0) want.emplace_back(start, x), start = -1;
    }
    ForEachRun(std::span<const uint64_t>(bits), [&](int64_t a, int64_t b) { got.emplace_back(a, b); });
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

TEST(SetBits, SetsExactlyTheRange) {
  for (int64_t a = 0; a < 140; a += 7) {
    for (int64_t b = a; b <= 192; b += 5) {
      std::vector<uint64_t> bits(3, 0);
      SetBits(bits.data(), a, b);
      for (int64_t x = 0; x < 192; ++x) ASSERT_EQ(Bit(bits, x), x >= a && x < b) << a << " " << b;
    }
  }
}

TEST(WindowAnd, EqualsTheAndOfTheLastRows) {
  std::mt19937 rng(3);
  for (int64_t length : {1, 2, 3, 5, 8, 13}) {
    const size_t words = 2;
    WindowAnd window(length, words);
    std::vector<std::vector<uint64_t>> rows;
    for (int t = 0; t < 60; ++t) {
      std::vector<uint64_t> row(words);
      // Mostly set bits, so that ANDs of many rows stay interesting.
      for (auto& w : row) w = ~(static_cast<uint64_t>(rng()) & rng() & rng());
      rows.push_back(row);
      std::vector<uint64_t> out(words, 0xDEAD);
      const bool ready = window.Push(row, out);
      ASSERT_EQ(ready, t + 1 >= length) << "length " << length << " row " << t;
      if (!ready) continue;
      for (size_t k = 0; k < words; ++k) {
        uint64_t want = ~uint64_t{0};
        for (int64_t r = t + 1 - length; r <= t; ++r) want &= rows[r][k];
        ASSERT_EQ(out[k], want) << "length " << length << " row " << t;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::dimming
