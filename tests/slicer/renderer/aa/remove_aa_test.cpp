#include "slicer/renderer/aa/remove_aa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <vector>

namespace zorv::aa {
namespace {

using format::RGBA;

const RGBA kWhite{255, 255, 255, 255};
const RGBA kBlack{0, 0, 0, 255};

// One pixel per value 0..255 in R, G and B, alpha counting down, plus three
// more pixels so the frame does not end on a whole group of four.
std::vector<uint8_t> AllValues() {
  std::vector<uint8_t> frame;
  for (int v = 0; v < 259; ++v) {
    const auto b = static_cast<uint8_t>(v % 256);
    frame.insert(frame.end(), {b, b, b, static_cast<uint8_t>(255 - v % 256)});
  }
  return frame;
}

TEST(RemoveAA, WhiteOnBlackSplitsAt127) {
  struct Case {
    uint8_t in, out;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {127, 0}, {128, 255}, {200, 255}, {254, 255}, {255, 255}};
  for (const Case& k : cases) {
    // 5 pixels: four go through the 16-byte path, the last one through the tail.
    std::vector<uint8_t> frame;
    for (int i = 0; i < 5; ++i) frame.insert(frame.end(), {k.in, k.in, k.in, 77});
    RemoveAA(kWhite, kBlack, frame);
    for (size_t i = 0; i < frame.size(); ++i) {
      EXPECT_EQ(frame[i], i % 4 == 3 ? 77 : k.out) << "value " << int(k.in) << " byte " << i;
    }
  }
}

// The rule channel by channel: values equal to fill or blank stay, others go
// to the nearer of the two, and exactly half-way goes to blank.
uint8_t Expected(uint8_t v, uint8_t fill, uint8_t blank) {
  if (v == fill || v == blank) return v;
  const int dFill = std::abs(int(v) - int(fill));
  const int dBlank = std::abs(int(v) - int(blank));
  return dFill < dBlank ? fill : blank;
}

TEST(RemoveAA, EveryValueSnapsPerChannelAndAlphaStays) {
  struct Case {
    RGBA fill, blank;
  };
  const Case cases[] = {
      {kWhite, kBlack},
      {{255, 0, 0, 255}, {0, 0, 0, 255}},        // red fill: G and B equal, left alone
      {{200, 90, 31, 255}, {10, 100, 30, 0}},    // odd and even sums, a dark fill in G
      {{0, 0, 0, 255}, {255, 255, 255, 255}},    // inverted: black solid on white
      {{180, 180, 180, 255}, {40, 40, 40, 255}}, // greys that are not the extremes
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> frame = AllValues();
    const std::vector<uint8_t> before = frame;
    RemoveAA(k.fill, k.blank, frame);
    const uint8_t fill[3] = {k.fill.R, k.fill.G, k.fill.B};
    const uint8_t blank[3] = {k.blank.R, k.blank.G, k.blank.B};
    for (size_t i = 0; i < frame.size(); ++i) {
      const size_t c = i % 4;
      if (c == 3) {
        ASSERT_EQ(frame[i], before[i]) << "alpha changed at byte " << i;
        continue;
      }
      ASSERT_EQ(frame[i], Expected(before[i], fill[c], blank[c]))
          << "value " << int(before[i]) << " channel " << c << " fill " << int(fill[c])
          << " blank " << int(blank[c]);
    }
  }
}

TEST(RemoveAA, DefaultColoursLeaveOnlyTheTwoColours) {
  std::vector<uint8_t> frame = AllValues();
  RemoveAA(kWhite, kBlack, frame);
  for (size_t px = 0; px < frame.size() / 4; ++px) {
    const uint8_t* p = &frame[px * 4];
    EXPECT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255))
        << "pixel " << px;
  }
}

TEST(RemoveAA, TrailingPartialPixelIsLeftAlone) {
  std::vector<uint8_t> frame(4 * 4 + 3, 100);
  RemoveAA(kWhite, kBlack, frame);
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[16], 100);
  EXPECT_EQ(frame[18], 100);
}

}  // namespace
}  // namespace zorv::aa
