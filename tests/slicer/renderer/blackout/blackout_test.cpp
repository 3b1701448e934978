#include "slicer/renderer/blackout/blackout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorv::blackout {
namespace {

constexpr format::RGBA kPen{200, 100, 50, 7};
constexpr format::RGBA kBack{0, 0, 0, 255};

format::RGBA At(const Image& im, int64_t x, int64_t y) {
  const uint8_t* p = im.Pix().data() + (y * im.Width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(Blackout, NewColorFillsTheBackground) {
  const Image im = Image::NewColor(5, 3, kPen, {1, 2, 3, 4});
  ASSERT_EQ(im.Pix().size(), 5u * 3 * 4);
  for (int64_t y = 0; y < 3; ++y)
    for (int64_t x = 0; x < 5; ++x) EXPECT_EQ(At(im, x, y), (format::RGBA{1, 2, 3, 4}));
}

TEST(Blackout, LineIsDrawnInThePenColourOpaque) {
  Image im = Image::NewColor(40, 20, kPen, kBack);
  im.Line(4, 5, 10, 35, 10);
  // Inside the stroke: the pen, opaque; far from it: the background.
  EXPECT_EQ(At(im, 20, 10), (format::RGBA{200, 100, 50, 255}));
  EXPECT_EQ(At(im, 20, 9), (format::RGBA{200, 100, 50, 255}));
  EXPECT_EQ(At(im, 20, 2), kBack);
  // Round caps reach past the end points by half the width.
  EXPECT_EQ(At(im, 4, 10), (format::RGBA{200, 100, 50, 255}));
  EXPECT_EQ(At(im, 38, 10), kBack);
  // The stroke's edge is anti-aliased: some pixels lie between the colours.
  int partial = 0;
  for (int64_t y = 0; y < 20; ++y)
    for (int64_t x = 0; x < 40; ++x) {
      const auto c = At(im, x, y);
      partial += c.R > 0 && c.R < 200;
    }
  EXPECT_GT(partial, 0);
}

TEST(Blackout, NothingDrawnForZeroWidthOrBadCoordinates) {
  Image im = Image::NewColor(10, 10, kPen, kBack);
  const auto before = im.Pix();
  im.Line(0, 1, 1, 9, 9);
  im.Line(3, NAN, 1, 9, 9);
  im.Line(3, 1, 1, INFINITY, 9);
  EXPECT_EQ(im.Pix(), before);
  Image empty = Image::NewColor(0, 10, kPen, kBack);
  empty.Line(3, 0, 0, 5, 5);
  EXPECT_TRUE(empty.Pix().empty());
}

}  // namespace
}  // namespace zorv::blackout
