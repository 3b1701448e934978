/*
 * Checks trimImage, which finds the smallest rectangle that holds every pixel with nonzero alpha
 * in a w x h RGBA buffer. Picture builds such buffers, with alpha set at the given pixels.
 */
#include "threed/preview/trim.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zorv::preview {
namespace {

std::vector<uint8_t> Picture(int w, int h, std::vector<std::pair<int, int>> drawn) {
  std::vector<uint8_t> pix(size_t(w) * h * 4, 0);
  // Alpha 1, the smallest nonzero value, is enough for a pixel to count.
  for (auto [x, y] : drawn) pix[(size_t(y) * w + x) * 4 + 3] = 1;
  return pix;
}

TEST(Trim, FindsTheDrawnArea) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> drawn;
    Rect want;
  };
  // Rect reads {left, top, right, bottom} with both ends included: (7, 1) and (2, 6) give {2, 1,
  // 7, 6}. A picture with nothing drawn gives all zeros.
  const Case cases[] = {
      {"nothing drawn", {}, {0, 0, 0, 0}},
      {"one pixel", {{5, 3}}, {5, 3, 5, 3}},
      {"two corners", {{7, 1}, {2, 6}}, {2, 1, 7, 6}},
      {"left and right in other rows", {{0, 4}, {9, 2}, {4, 5}}, {0, 2, 9, 5}},
      {"the far corners", {{0, 0}, {9, 7}}, {0, 0, 9, 7}},
  };
  for (const Case& c : cases) {
    const auto pix = Picture(10, 8, c.drawn);
    EXPECT_EQ(trimImage(pix, 10, 8), c.want) << c.name;
  }
}

TEST(Trim, OnlyAlphaCounts) {
  std::vector<uint8_t> pix = Picture(6, 6, {{3, 3}});
  // Colour without alpha is not drawn.
  pix[(1 * 6 + 1) * 4 + 0] = 255;
  pix[(5 * 6 + 5) * 4 + 2] = 255;
  EXPECT_EQ(trimImage(pix, 6, 6), (Rect{3, 3, 3, 3}));
}

}  // namespace
}  // namespace zorv::preview
