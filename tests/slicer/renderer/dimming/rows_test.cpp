/*
 * Turns rows of pixels into words of bits, one bit a pixel, and checks each step that makes or
 * reads such words. It compares them against plain pixel-by-pixel or bit-by-bit references over
 * random data. These steps are the colour tests, the packing of their answers, the search for runs
 * and the setting of ranges of bits, the AND over a sliding window of rows, and the reading of a
 * row through a Layout. Widths are chosen on and around the 16-, 32-, 64- and 128-pixel
 * boundaries, where wide and narrow code paths meet.
 */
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

// Pixel x lives in bit x % 64 of word x / 64, the packing every test here assumes.
bool Bit(const std::vector<uint64_t>& bits, int64_t x) { return (bits[x / 64] >> (x % 64)) & 1; }

TEST(SolidBits, EveryWayOfComparingMatchesThePixelTestAtEveryWidth) {
  std::mt19937 rng(7);
  const struct {
    format::RGBA fill, blank;
  } colours[] = {{kWhite, kBlack},
                 {{128, 128, 128, 255}, kBlack},
                 {{0, 200, 0, 255}, {0, 0, 0, 0}},
                 {kBlack, kWhite}};  // solid is 0 in every deciding byte
  // Every listed variant is run, each through its one-test and its two-test entry, so all of them
  // must give the same bits.
  const auto variants = SolidBitsVariants();
  ASSERT_GE(variants.size(), 1u);
  for (const auto& variant : variants) {
    for (size_t ci = 0; ci < std::size(colours); ++ci) {
      const auto& c = colours[ci];
      // The second test: another pair of colours, as the elephant foot's
      // blank test runs beside the dimming's solid test.
      const auto& other = colours[(ci + 1) % std::size(colours)];
      // The second test looks for the next pair's blank, so its answers differ from the first's,
      // and each output of the pair is checked separately.
      const Solid tests[2] = {Solid::Of(c.fill, c.blank), Solid::Of(other.blank, other.fill)};
      for (int64_t w : {1, 3, 15, 16, 17, 63, 64, 65, 127, 128, 200, 1000}) {
        const test::TestFrame f =
            test::RandomFrame(static_cast<uint32_t>(rng()), w, 1, c.fill, c.blank);
        // Outputs start as all ones, so any bit a routine leaves unwritten shows up as a mismatch.
        // This includes the bits past w in the last word, which must come out clear.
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
  // Non-zero start values check that the routine clears words, not just sets bits.
  std::vector<uint64_t> a(2, 1), b(2, 1);
  SolidBits(f.pix.data(), 70, none, a.data());
  EXPECT_EQ(a, (std::vector<uint64_t>{0, 0}));
  SolidBits2(f.pix.data(), 70, white, none, a.data(), b.data());
  // 70 pixels fill the first word and the low 70 - 64 = 6 bits of the second, which gives (1 << 6)
  // - 1 = 63.
  EXPECT_EQ(a, (std::vector<uint64_t>{~uint64_t{0}, (uint64_t{1} << 6) - 1}));
  EXPECT_EQ(b, (std::vector<uint64_t>{0, 0}));
}

TEST(Solid, OnlyTheChannelsInWhichFillAndBlankDifferDecide) {
  // Fill and blank differ only in green, so green alone decides.
  const Solid green = Solid::Of({10, 200, 30, 255}, {10, 0, 30, 255});
  // The first pixel has green 200, the fill's value, so it is solid whatever its other bytes hold.
  // The second has green 199, which is not the fill's 200, so it is not solid.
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
    // The reference scans one step past the last bit, so a run that reaches the end is still
    // closed. Runs are half-open, [start, end).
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
    // Starting b at a includes empty ranges, and the steps give ranges that begin, end and cross
    // inside each of the three words.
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
      // Junk in out means a ready result must overwrite every word.
      std::vector<uint64_t> out(words, 0xDEAD);
      const bool ready = window.Push(row, out);
      // Push reports false until length rows have arrived, then gives the AND of the last length
      // rows. For example, with length 3 the first result comes at row 2 and covers rows 0 to 2.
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

// Grey rows: one byte a pixel, compared with one value, at every width the
// wide and the narrow comparisons meet.
TEST(EqualBits, MarksTheBytesOfTheValueAtEveryWidth) {
  std::mt19937 rng(3);
  for (int64_t w : {1, 15, 16, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 1000}) {
    std::vector<uint8_t> row(static_cast<size_t>(w));
    // About a third of the bytes are 7; the random others may also be 7, which the check allows
    // for.
    for (uint8_t& b : row) b = rng() % 3 == 0 ? 7 : static_cast<uint8_t>(rng());
    std::vector<uint64_t> bits(WordsFor(w), ~uint64_t{0});
    EqualBits(row.data(), w, 7, bits.data());
    for (int64_t x = 0; x < w; ++x) ASSERT_EQ(Bit(bits, x), row[static_cast<size_t>(x)] == 7) << w << " " << x;
    if (w % 64 != 0) {
      EXPECT_EQ(bits.back() >> (w % 64), 0u) << "bits past the width, width " << w;
    }
  }
}

// A row read through a layout gives the bits of the whole row read plainly:
// the drawn columns are read, the rest get the blank's answer; grey rows give
// what their RGBA rows give.
TEST(TestRow, DrawnPartAndGreyRowsGiveTheBitsOfTheWholeRow) {
  const format::RGBA grey{90, 90, 90, 255}, dark{20, 20, 20, 255};
  std::mt19937 rng(11);
  for (int64_t w : {5, 64, 70, 130, 300}) {
    for (int round = 0; round < 20; ++round) {
      const int64_t x0 = static_cast<int64_t>(rng() % static_cast<uint64_t>(w));
      // x1 lies in (x0, w], so the drawn part holds at least one column and ends inside the row.
      const int64_t x1 = x0 + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(w - x0));
      // Blank outside [x0, x1), anything inside.
      test::TestFrame f(w, 1, dark);
      std::vector<uint8_t> greyRow(static_cast<size_t>(w), dark.R);
      for (int64_t x = x0; x < x1; ++x) {
        // Inside the part, fill, blank and arbitrary grey values are mixed, so each test meets
        // matches and misses.
        const uint8_t v = rng() % 2 ? grey.R : rng() % 3 ? dark.R : static_cast<uint8_t>(rng());
        f.Set(x, 0, {v, v, v, 255});
        greyRow[static_cast<size_t>(x)] = v;
      }
      const Solid tests[2] = {Solid::Of(grey, dark), Solid::Of(dark, grey)};
      // Each flag is the bit its test's output takes in the undrawn columns. The second test looks
      // for the blank, so it answers true there.
      const bool blank[2] = {false, true};  // blank is not solid; it is the blank
      std::vector<uint64_t> want[2] = {std::vector<uint64_t>(WordsFor(w)),
                                       std::vector<uint64_t>(WordsFor(w))};
      // The reference reads the whole RGBA row with no layout at all.
      SolidBits2(f.pix.data(), w, tests[0], tests[1], want[0].data(), want[1].data());
      for (const int bpp : {4, 1}) {
        Layout layout;
        layout.bytes_per_pixel = bpp;
        layout.x0 = x0, layout.x1 = x1, layout.y0 = 0, layout.y1 = 1;
        layout = layout.Within(w, 1);
        std::vector<uint64_t> got[2] = {std::vector<uint64_t>(WordsFor(w), 0x5A5A),
                                        std::vector<uint64_t>(WordsFor(w), 0xA5A5)};
        uint64_t* const outs[2] = {got[0].data(), got[1].data()};
        // Every pixel has equal channels, so its grey byte carries the same deciding value as its
        // RGBA bytes.
        TestRow(bpp == 1 ? greyRow.data() : f.pix.data(), w, layout, 0, tests, blank, outs, 2);
        EXPECT_EQ(got[0], want[0]) << "solid, width " << w << ", bytes " << bpp << ", part " << x0 << ".." << x1;
        EXPECT_EQ(got[1], want[1]) << "blank, width " << w << ", bytes " << bpp << ", part " << x0 << ".." << x1;
        // A row outside the drawn part is blank throughout, unread.
        TestRow(nullptr, w, layout, 1, tests, blank, outs, 2);
        // Row 1 lies outside y0..y1, so nothing is read and each output takes its blank answer
        // across the width: all clear for the first test, all set for the second.
        std::vector<uint64_t> none(WordsFor(w), 0), all(WordsFor(w), 0);
        SetBits(all.data(), 0, w);
        EXPECT_EQ(got[0], none);
        EXPECT_EQ(got[1], all);
      }
    }
  }
}

}  // namespace
}  // namespace zorv::dimming
