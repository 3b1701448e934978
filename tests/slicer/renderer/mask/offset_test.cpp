#include "slicer/renderer/mask/offset.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv::mask {
namespace {

TEST(Offset, MultipliesColourByTheMaskAndKeepsAlpha) {
  std::vector<uint8_t> frame{255, 255, 255, 255, 255, 200, 10, 77};
  const std::vector<uint8_t> mask{128, 255, 0, 3, 100, 100, 100, 100};
  Offset(frame, mask);
  // 255 * 128 / 255 = 128; 255 * 0 = 0; 200 * 100 / 255 = 78.4 -> 78.
  EXPECT_EQ(frame, (std::vector<uint8_t>{128, 255, 0, 255, 100, 78, 3, 77}));
}

TEST(Offset, EveryPairOfValuesRoundsDown) {
  std::vector<uint8_t> frame, mask;
  for (int f = 0; f < 256; ++f)
    for (int m = 0; m < 256; ++m) {
      frame.insert(frame.end(), {uint8_t(f), uint8_t(f), uint8_t(f), uint8_t(f)});
      mask.insert(mask.end(), {uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m)});
    }
  Offset(frame, mask);
  for (int f = 0; f < 256; ++f)
    for (int m = 0; m < 256; ++m) {
      const size_t i = static_cast<size_t>(f * 256 + m) * 4;
      ASSERT_EQ(frame[i], f * m / 255) << f << " " << m;
      ASSERT_EQ(frame[i + 3], f) << "alpha";
    }
}

TEST(Offset, OnlyPixelsPresentInBothBuffers) {
  std::vector<uint8_t> frame(12, 200);
  Offset(frame, std::vector<uint8_t>(5, 0));  // one whole pixel of mask
  EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200, 200}));
  std::vector<uint8_t> small(4, 90);
  Offset(small, std::vector<uint8_t>(40, 0));
  EXPECT_EQ(small, (std::vector<uint8_t>{0, 0, 0, 90}));
  std::vector<uint8_t> same(8, 90);
  Offset(same, {});
  EXPECT_EQ(same, std::vector<uint8_t>(8, 90));
}

}  // namespace
}  // namespace zorv::mask
