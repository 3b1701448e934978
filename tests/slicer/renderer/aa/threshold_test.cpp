#include "slicer/renderer/aa/threshold.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zorv::aa {
namespace {

using format::RGBA;

const RGBA kWhite{255, 255, 255, 255};
const RGBA kBlack{0, 0, 0, 255};

// The pixels given, three times over, so that every pixel passes both through
// the 4-pixel groups and through the tail of the frame.
std::vector<uint8_t> Pixels(std::initializer_list<std::array<uint8_t, 4>> pixels) {
  std::vector<uint8_t> frame;
  for (int copy = 0; copy < 3; ++copy) {
    for (const auto& p : pixels) frame.insert(frame.end(), p.begin(), p.end());
  }
  return frame;
}

TEST(Threshold, WhiteOnBlackTenPercent) {
  struct Case {
    uint8_t in, out;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {24, 0}, {25, 25}, {26, 26}, {128, 128}, {255, 255}};
  for (const Case& k : cases) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < 6; ++i) frame.insert(frame.end(), {k.in, k.in, k.in, 3});
    Threshold(10, kWhite, kBlack, frame);
    for (size_t i = 0; i < frame.size(); ++i) {
      EXPECT_EQ(frame[i], i % 4 == 3 ? 3 : k.out) << "value " << int(k.in) << " byte " << i;
    }
  }
}

TEST(Threshold, PerChannelCutsAndAlphaUntouched) {
  // fill (200, 100, 60), blank (20, 0, 40), 20 %: cuts 44, 20, 20.
  const RGBA fill{200, 100, 60, 255};
  const RGBA blank{20, 0, 40, 9};
  std::vector<uint8_t> frame = Pixels({
      {43, 19, 19, 1},    // all below: each channel to the blank's value
      {44, 20, 20, 2},    // at the cuts: kept
      {20, 0, 40, 0},     // the blank itself
      {10, 5, 50, 200},   // below (to blank), below (to blank), above (kept)
      {200, 100, 60, 5},  // the fill
  });
  Threshold(20, fill, blank, frame);
  EXPECT_EQ(frame, Pixels({
                       {20, 0, 40, 1},
                       {44, 20, 20, 2},
                       {20, 0, 40, 0},
                       {20, 0, 50, 200},
                       {200, 100, 60, 5},
                   }));
}

TEST(Threshold, CutIsHeldToAByte) {
  struct Case {
    float percent;
    uint8_t in, out;
  };
  // Blank and fill both 200: the sum is 400, so 70 % would be a cut of 280.
  const RGBA grey{200, 200, 200, 255};
  const RGBA light{210, 210, 210, 255};
  const Case cases[] = {
      {70, 254, 210}, {70, 200, 200}, {-5, 0, 0}, {std::nanf(""), 3, 3}, {0, 3, 3},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> frame{k.in, k.in, k.in, 0};
    Threshold(k.percent, grey, light, frame);
    EXPECT_EQ(frame[0], k.out) << k.percent << " " << int(k.in);
  }
}

TEST(Threshold, DarkFillBelowTheCutIsKept) {
  // Black solid on white: the cut (25) lies above the fill value 0.
  const RGBA black{0, 0, 0, 255};
  const RGBA white{255, 255, 255, 255};
  std::vector<uint8_t> frame = Pixels({{0, 0, 0, 255}, {10, 10, 10, 255}, {255, 255, 255, 255}});
  Threshold(10, black, white, frame);
  EXPECT_EQ(frame, Pixels({{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));
}

}  // namespace
}  // namespace zorv::aa
