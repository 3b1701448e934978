/*
 * Checks DrawLine, which sets the pixels on a line between two integer ends in an RGBA buffer
 * passed together with its width and height. Frame holds a zeroed buffer and reads back the set of
 * pixels that carry the ink colour. Those sets are compared against fixed lines, against
 * nearest-pixel rules for random lines, and against a larger frame when the ends lie outside.
 * Further cases cover ends that lie extremely far away and a buffer smaller than its stated size.
 */
#include "slicer/renderer/layer/line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace zorv::layer {
namespace {

// All four channels differ and none is zero, so an inked pixel cannot be mistaken for the zeroed
// buffer, and Inked can only match when alpha was written too.
const format::RGBA kInk{9, 8, 7, 6};

struct Frame {
  int64_t w, h;
  std::vector<uint8_t> pix;
  Frame(int64_t width, int64_t height)
      : w(width), h(height), pix(static_cast<size_t>(width * height * 4), 0) {}
  bool Inked(int64_t x, int64_t y) const {
    // Pixels are 4 bytes each in row order, so a pixel starts at byte (y * w + x) * 4.
    const uint8_t* p = &pix[static_cast<size_t>((y * w + x) * 4)];
    return p[0] == 9 && p[1] == 8 && p[2] == 7 && p[3] == 6;
  }
  std::set<std::pair<int64_t, int64_t>> Pixels() const {
    std::set<std::pair<int64_t, int64_t>> s;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        if (Inked(x, y)) s.insert({x, y});
      }
    }
    return s;
  }
};

TEST(DrawLine, SimpleLines) {
  using Pixels = std::set<std::pair<int64_t, int64_t>>;
  struct Case {
    int64_t x0, y0, x1, y1;
    Pixels expected;
  };
  // Covers both directions of a horizontal line, a vertical line, both diagonals, a single point
  // and a shallow slope; every line includes both of its ends.
  const Case cases[] = {
      {2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {6, 3, 2, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {4, 1, 1, 4, {{4, 1}, {3, 2}, {2, 3}, {1, 4}}},
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
  };
  for (const Case& k : cases) {
    Frame f(8, 6);
    DrawLine(f.pix, f.w, f.h, k.x0, k.y0, k.x1, k.y1, kInk);
    EXPECT_EQ(f.Pixels(), k.expected) << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1;
  }
}

TEST(DrawLine, EachStepIsTheNearestPixelToTheIdealLine) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> x(0, 49), y(0, 39);
  for (int i = 0; i < 500; ++i) {
    const int64_t x0 = x(rng), y0 = y(rng), x1 = x(rng), y1 = y(rng);
    Frame f(50, 40);
    DrawLine(f.pix, f.w, f.h, x0, y0, x1, y1, kInk);
    const auto pixels = f.Pixels();
    const int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    // One pixel per step along the longer axis, with no gaps and no doubled pixels: from 3,1 to
    // 8,4 that makes 6 pixels.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(std::max(dx, dy) + 1));
    ASSERT_TRUE(f.Inked(x0, y0));
    ASSERT_TRUE(f.Inked(x1, y1));
    for (const auto& [px, py] : pixels) {
      // Distance along the minor axis from the ideal line: at most a half.
      if (dx >= dy) {
        // Shallow lines predict y from x; dx can only be 0 here when the line is a single point,
        // because dx >= dy.
        const double ideal = dx == 0 ? y0 : y0 + double(y1 - y0) * double(px - x0) / double(x1 - x0);
        ASSERT_LE(std::abs(py - ideal), 0.5 + 1e-9) << x0 << "," << y0 << " " << x1 << "," << y1;
      } else {
        // Here dy > dx, so y1 - y0 is never zero.
        const double ideal = x0 + double(x1 - x0) * double(py - y0) / double(y1 - y0);
        ASSERT_LE(std::abs(px - ideal), 0.5 + 1e-9) << x0 << "," << y0 << " " << x1 << "," << y1;
      }
    }
  }
}

TEST(DrawLine, EndsOutsideTheFrameGiveTheSamePixelsInside) {
  // The 50 x 40 frame seen as a window at (125, 125) of a 300 x 300 one.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int64_t> c(-125, 174);
  for (int i = 0; i < 300; ++i) {
    // Ends fall well outside the small frame on every side, so most lines start, end or pass
    // outside it, yet the pixels inked inside must match the big frame's.
    const int64_t x0 = c(rng), y0 = c(rng), x1 = c(rng), y1 = c(rng);
    Frame small(50, 40), big(300, 300);
    DrawLine(small.pix, small.w, small.h, x0, y0, x1, y1, kInk);
    DrawLine(big.pix, big.w, big.h, x0 + 125, y0 + 125, x1 + 125, y1 + 125, kInk);
    for (int64_t y = 0; y < 40; ++y) {
      for (int64_t x = 0; x < 50; ++x) {
        ASSERT_EQ(small.Inked(x, y), big.Inked(x + 125, y + 125))
            << x0 << "," << y0 << " -> " << x1 << "," << y1 << " at " << x << "," << y;
      }
    }
  }
}

TEST(DrawLine, FarEndsAreBoundedByTheFrame) {
  Frame f(40, 30);
  // Ends 2^50 pixels away on each side must still ink exactly the 40 pixels of row 5.
  const int64_t far = int64_t{1} << 50;
  DrawLine(f.pix, f.w, f.h, -far, 5, far, 5, kInk);
  for (int64_t x = 0; x < 40; ++x) EXPECT_TRUE(f.Inked(x, 5)) << x;
  EXPECT_EQ(f.Pixels().size(), 40u);

  Frame g(40, 30);
  DrawLine(g.pix, g.w, g.h, -50, -3, 100, -1, kInk);  // wholly above the frame
  DrawLine(g.pix, g.w, g.h, 3, 3, 9, 9, kInk);
  // The line above the frame inks nothing, so only the 7 pixels of the diagonal from 3,3 to 9,9
  // count.
  EXPECT_EQ(g.Pixels().size(), 7u);
}

TEST(DrawLine, FrameTooSmallForItsSizeIsLeftAlone) {
  // One byte short of 10 by 10 by 4, so DrawLine must leave this buffer untouched.
  std::vector<uint8_t> pix(10 * 10 * 4 - 1, 0);
  DrawLine(pix, 10, 10, 0, 0, 9, 9, kInk);
  for (uint8_t b : pix) ASSERT_EQ(b, 0);
}

}  // namespace
}  // namespace zorv::layer
