#include "slicer/renderer/infill/streaks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zorv::infill {
namespace {

using Bits = std::vector<std::vector<bool>>;  // [row][column]

SpanRows SpansOf(const Bits& b) {
  SpanRows s;
  for (const auto& row : b) {
    for (size_t x = 0; x < row.size(); ++x)
      if (row[x]) s.Add(static_cast<uint32_t>(x), static_cast<uint32_t>(x + 1));
    s.EndRow();
  }
  return s;
}

Bits BitsOf(const SpanRows& s, size_t w) {
  Bits b(static_cast<size_t>(s.Rows()), std::vector<bool>(w));
  for (int64_t y = 0; y < s.Rows(); ++y)
    for (const Span& sp : s.Row(y))
      for (uint32_t x = sp.x0; x < sp.x1; ++x) b[static_cast<size_t>(y)][x] = true;
  return b;
}

// Against the rule read plainly: a pixel is solid since layer `from` when
// every layer from it to the latest holds it.
TEST(Streaks, SolidSinceIsEveryLayerFromThereToTheLatest) {
  std::mt19937 rng(5);
  const size_t w = 70, h = 6;
  std::vector<Bits> layers;
  Streaks streaks;
  for (int64_t n = 0; n < 40; ++n) {
    // Pixels that come and go, in patches so that runs last.
    Bits b(h, std::vector<bool>(w));
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        b[y][x] = ((x / 7 + y + static_cast<size_t>(n) / 5) % 3 != 0) && rng() % 13 != 0;
    layers.push_back(b);
    EXPECT_EQ(streaks.Add(SpansOf(b)), n);
    EXPECT_EQ(streaks.Added(), n + 1);

    Bits of(h, std::vector<bool>(w));
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) of[y][x] = rng() % 4 != 0;
    for (int64_t from = -1; from <= n; ++from) {
      Bits want(h, std::vector<bool>(w));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          bool all = from >= 0 && of[y][x];
          for (int64_t k = std::max<int64_t>(from, 0); all && k <= n; ++k) all = layers[static_cast<size_t>(k)][y][x];
          want[y][x] = all;
        }
      ASSERT_EQ(BitsOf(streaks.SolidSince(SpansOf(of), from), w), want) << "layer " << n << " from " << from;
    }
  }
}

// A floor changes no answer about layers at or above it, whatever the lag
// between it and the latest layer (the hatching passes the caps' reach).
TEST(Streaks, AFloorKeepsEveryAnswerFromItOn) {
  for (int64_t lag : {0, 1, 3, 10}) {
    std::mt19937 rng(static_cast<uint32_t>(17 + lag));
    const size_t w = 90, h = 5;
    Streaks plain, floored;
    for (int64_t n = 0; n < 30; ++n) {
      // A sloping surface: each column turns solid at its own layer, with
      // holes now and then.
      Bits b(h, std::vector<bool>(w));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          b[y][x] = static_cast<int64_t>((x * 3 + y) % 29) <= n && rng() % 17 != 0;
      plain.Add(SpansOf(b));
      EXPECT_EQ(floored.Add(SpansOf(b), n - lag), n);
      Bits of(h, std::vector<bool>(w));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) of[y][x] = rng() % 5 != 0;
      for (int64_t from = n - lag; from <= n; ++from) {
        ASSERT_EQ(BitsOf(floored.SolidSince(SpansOf(of), from), w),
                  BitsOf(plain.SolidSince(SpansOf(of), from), w))
            << "lag " << lag << " layer " << n << " from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::infill
