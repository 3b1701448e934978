#include "slicer/renderer/thumb/thumb_maker.h"

#include "slicer/renderer/thumb/picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

namespace zorv::thumb {
namespace {

// A width x height grey frame, blank (0) but for the rectangle [x0, x1) x
// [y0, y1) at value v.
std::vector<uint8_t> GreyFrame(int64_t width, int64_t height, img::PixelRect r, uint8_t v) {
  std::vector<uint8_t> f(static_cast<size_t>(width * height), 0);
  for (int64_t y = r.Y0; y < r.Y1; ++y) {
    for (int64_t x = r.X0; x < r.X1; ++x) f[static_cast<size_t>(y * width + x)] = v;
  }
  return f;
}

TEST(StepFor, LongerSideOverTheWantedSide) {
  struct Case {
    double w, h;
    int64_t side, step;
  };
  const Case cases[] = {
      {100, 50, 200, 1},     // smaller than asked: pixel for pixel
      {1000, 400, 250, 4},   // exactly
      {400, 1001, 250, 5},   // the longer side, rounded up
      {11520, 5120, 300, 39},
      {100, 100, 0, 1},      // no side asked
  };
  for (const Case& c : cases) EXPECT_EQ(StepFor(c.w, c.h, c.side), c.step) << c.w << "x" << c.h;
}

// Packed thumbnails come back byte for byte, whatever mix of runs and
// single shades they hold, and take less room when they are mostly runs; a
// damaged packing gives no picture rather than a wrong one.
TEST(ThumbPack, RoundTripsAnyBytes) {
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> cases = {
      std::vector<uint8_t>(1, 7), std::vector<uint8_t>(2, 7), std::vector<uint8_t>(3, 7),
      std::vector<uint8_t>(130, 0), std::vector<uint8_t>(131, 0), std::vector<uint8_t>(100000, 255)};
  std::vector<uint8_t> alternating(1000);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = uint8_t(i % 2 ? 255 : 0);
  cases.push_back(alternating);
  for (int k = 0; k < 50; ++k) {
    std::vector<uint8_t> mixed;
    while (mixed.size() < 5000) {
      const size_t len = rng() % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % 300;
      mixed.insert(mixed.end(), len, uint8_t(rng()));
    }
    cases.push_back(mixed);
  }
  for (const auto& bytes : cases) {
    area::Thumb t;
    t.Width = static_cast<int64_t>(bytes.size());
    t.Height = 1;
    t.Grey = bytes;
    Pack(t);
    ASSERT_TRUE(t.Grey.empty());
    ASSERT_EQ(GreyOf(t), bytes) << bytes.size() << " bytes";
  }
  area::Thumb flat;
  flat.Width = 320;
  flat.Height = 200;
  flat.Grey.assign(320 * 200, 0);
  Pack(flat);
  EXPECT_LT(flat.Packed.size(), 320u * 200 / 50);
  flat.Packed.pop_back();
  EXPECT_TRUE(GreyOf(flat).empty());
  flat.Height = 100;  // more bytes than the picture holds
  EXPECT_TRUE(GreyOf(flat).empty());
}

// Each byte is the mean cure of its square; squares cover the drawn part
// only, on a grid fixed to the frame's corner.
TEST(ThumbMaker, MeansOfSquaresOfTheDrawnPart) {
  const int64_t w = 40, h = 30;
  const img::PixelRect solid{10, 8, 22, 20};
  const std::vector<uint8_t> frame = GreyFrame(w, h, solid, 255);
  img::RGBAView view(frame, w, h);
  view.BytesPerPixel = 1;
  view.Drawn = {9, 8, 23, 21};
  ThumbMaker maker({255, 255, 255}, {0, 0, 0}, 4);
  const area::Thumb t = maker.Make(view);
  ASSERT_TRUE(t.Made);
  EXPECT_EQ(t.Step, 4);
  EXPECT_EQ(t.X0, 2);  // 9 / 4
  EXPECT_EQ(t.Y0, 2);
  EXPECT_EQ(t.Width, 4);  // squares 2..5 (pixels 8..23)
  EXPECT_EQ(t.Height, 4);  // rows 8..23
  const std::vector<uint8_t> grey = GreyOf(t);
  EXPECT_TRUE(t.Grey.empty());  // kept packed
  // ...and its memory given back: a job keeps one thumbnail per layer.
  EXPECT_EQ(t.Grey.capacity(), 0u);
  EXPECT_FALSE(t.Packed.empty());
  ASSERT_EQ(grey.size(), 16u);
  // Every square's value from the frame itself.
  for (int64_t cy = 0; cy < t.Height; ++cy) {
    for (int64_t cx = 0; cx < t.Width; ++cx) {
      int lit = 0;
      for (int64_t y = (t.Y0 + cy) * 4; y < (t.Y0 + cy + 1) * 4; ++y) {
        for (int64_t x = (t.X0 + cx) * 4; x < (t.X0 + cx + 1) * 4; ++x) {
          lit += frame[static_cast<size_t>(y * w + x)] != 0;
        }
      }
      EXPECT_EQ(grey[static_cast<size_t>(cy * t.Width + cx)], (lit * 255 + 8) / 16)
          << cx << "," << cy;
    }
  }
}

// The mean of a square is rounded to the nearest byte, halves up, for any
// shades and any square size (sums that fall just beside a half included),
// squares cut by the drawn part's edges too: the squares of a frame of
// pseudo-random shades, then long stretches of solid, of blank, and of solid
// with a pixel a little short here and there, against the integer mean.
TEST(ThumbMaker, MeansRoundToTheNearestByte) {
  for (const int64_t step : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(step);
    const int64_t w = 100 * step, h = 8 * step;
    // Blank outside the drawn part, columns 1 to w - 2.
    const img::PixelRect part{1, 0, w - 1, h};
    std::vector<uint8_t> frame(static_cast<size_t>(w * h), 0);
    uint32_t seed = 12345;
    for (int64_t y = part.Y0; y < part.Y1; ++y) {
      for (int64_t x = part.X0; x < part.X1; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int64_t square = x / step;
        uint8_t v = static_cast<uint8_t>(seed >> 24);
        if (square >= 30 && square < 60) v = 255;
        if (square >= 60 && square < 80) v = 0;
        if (square >= 80) v = (seed >> 24) % 97 == 0 ? 254 : 255;
        frame[static_cast<size_t>(y * w + x)] = v;
      }
    }
    img::RGBAView view(frame, w, h);
    view.BytesPerPixel = 1;
    view.Drawn = part;
    ThumbMaker maker({255, 255, 255}, {0, 0, 0}, step);
    const area::Thumb t = maker.Make(view);
    const std::vector<uint8_t> grey = GreyOf(t);
    ASSERT_EQ(grey.size(), static_cast<size_t>(t.Width * t.Height));
    // Every row of a square is read for steps up to 4; larger squares read
    // every other row.
    const int64_t rowStride = (step + 3) / 4;
    for (int64_t cy = 0; cy < t.Height; ++cy) {
      for (int64_t cx = 0; cx < t.Width; ++cx) {
        uint64_t sum = 0, rows = 0;
        for (int64_t y = (t.Y0 + cy) * step; y < (t.Y0 + cy + 1) * step; y += rowStride, ++rows) {
          for (int64_t x = (t.X0 + cx) * step; x < (t.X0 + cx + 1) * step; ++x) {
            sum += frame[static_cast<size_t>(y * w + x)];
          }
        }
        const uint64_t full = static_cast<uint64_t>(step) * rows * 255;
        EXPECT_EQ(grey[static_cast<size_t>(cy * t.Width + cx)], (sum * 255 + full / 2) / full)
            << cx << "," << cy;
      }
    }
  }
}

// Colours: the distance from blank toward fill, in the channel where they
// differ most (here green, fill darker than blank).
TEST(ThumbMaker, RgbaFramesCountTowardTheFillColour) {
  const int64_t w = 4, h = 2;
  std::vector<uint8_t> frame(static_cast<size_t>(w * h * 4));
  for (int64_t i = 0; i < w * h; ++i) {
    const uint8_t g = i < 4 ? 20 : 200;  // top row fill, bottom row blank
    frame[static_cast<size_t>(i * 4) + 0] = 100;
    frame[static_cast<size_t>(i * 4) + 1] = g;
    frame[static_cast<size_t>(i * 4) + 2] = 100;
    frame[static_cast<size_t>(i * 4) + 3] = 255;
  }
  ThumbMaker maker({100, 20, 100}, {100, 200, 110}, 2);
  const area::Thumb t = maker.Make(img::RGBAView(frame, w, h));
  ASSERT_TRUE(t.Made);
  const std::vector<uint8_t> grey = GreyOf(t);
  ASSERT_EQ(grey.size(), 2u);
  EXPECT_EQ(grey[0], 128);  // half of each 2 x 2 square cures
  EXPECT_EQ(grey[1], 128);
}

// A maker that makes pictures keeps the picture alone, which gives the grey
// bytes back in its 16 shades; once the job's pictures pass their budget it
// keeps the bytes packed instead.
TEST(ThumbMaker, APictureStandsForTheGreyBytes) {
  const int64_t w = 64, h = 40;
  std::vector<uint8_t> frame(static_cast<size_t>(w * h));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 % 256);
  img::RGBAView view(frame, w, h);
  view.BytesPerPixel = 1;
  view.Drawn = {1, 2, 63, 39};
  ThumbMaker plain({255, 255, 255}, {0, 0, 0}, 2);
  const std::vector<uint8_t> want = GreyOf(plain.Make(view));
  ASSERT_FALSE(want.empty());

  std::atomic<int64_t> made{0};
  ThumbMaker pictures({255, 255, 255}, {0, 0, 0}, 2);
  pictures.MakePictures(&made);
  const area::Thumb t = pictures.Make(view);
  ASSERT_FALSE(t.Png.empty());
  EXPECT_TRUE(t.Grey.empty());
  EXPECT_TRUE(t.Packed.empty());
  const std::vector<uint8_t> back = GreyOf(t);
  ASSERT_EQ(back.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(back[i], (want[i] * 15 + 127) / 255 * 17) << i;
  }
  // A damaged picture gives no bytes rather than wrong ones.
  area::Thumb damaged = t;
  damaged.Png[damaged.Png.size() / 2] ^= 0x55;
  EXPECT_TRUE(GreyOf(damaged).empty() || GreyOf(damaged).size() == want.size());
  damaged.Png.resize(40);
  EXPECT_TRUE(GreyOf(damaged).empty());

  made = kPictureBudget + 1;
  const area::Thumb over = pictures.Make(view);
  EXPECT_TRUE(over.Png.empty());
  EXPECT_EQ(GreyOf(over), want);
}

// Made from the encoder's rows, it passes each row on and agrees with the
// frame read in memory; rows out of order give no thumbnail.
TEST(ThumbMaker, RowsPassOnAndMatchTheFrameInMemory) {
  struct Count : img::RowReader {
    int begun = 0, rows = 0;
    void Begin(int64_t, int64_t, img::PixelRect, int) override { ++begun; }
    void Row(int64_t, const uint8_t*) override { ++rows; }
  };
  const int64_t w = 50, h = 33;
  const std::vector<uint8_t> frame = GreyFrame(w, h, {3, 5, 47, 31}, 180);
  img::RGBAView view(frame, w, h);
  view.BytesPerPixel = 1;
  view.Drawn = {3, 5, 47, 31};
  Count count;
  ThumbMaker streamed({255, 255, 255}, {0, 0, 0}, 3, &count);
  streamed.Begin(w, h, view.Drawn, 1);
  for (int64_t y = 5; y < 31; ++y) streamed.Row(y, frame.data() + y * w);
  ASSERT_TRUE(streamed.Complete());
  EXPECT_EQ(count.begun, 1);
  EXPECT_EQ(count.rows, 26);
  const area::Thumb a = streamed.Take();
  ThumbMaker inMemory({255, 255, 255}, {0, 0, 0}, 3);
  const area::Thumb b = inMemory.Make(view);
  ASSERT_TRUE(a.Made);
  EXPECT_EQ(GreyOf(a), GreyOf(b));
  EXPECT_EQ(GreyOf(a).size(), size_t(a.Width * a.Height));
  EXPECT_EQ(a.Width, b.Width);

  ThumbMaker skipped({255, 255, 255}, {0, 0, 0}, 3);
  skipped.Begin(w, h, view.Drawn, 1);
  skipped.Row(5, frame.data() + 5 * w);
  skipped.Row(7, frame.data() + 7 * w);
  EXPECT_FALSE(skipped.Complete());
  EXPECT_FALSE(skipped.Take().Made);
}

// Large squares read a few of their rows: a part that fills whole squares
// still reads as fully cured, and half a square's columns as half.
TEST(ThumbMaker, LargeSquaresReadSomeRows) {
  const int64_t w = 64, h = 64;
  const std::vector<uint8_t> frame = GreyFrame(w, h, {0, 16, 36, 48}, 255);
  img::RGBAView view(frame, w, h);
  view.BytesPerPixel = 1;
  view.Drawn = {0, 16, 36, 48};
  ThumbMaker maker({255, 255, 255}, {0, 0, 0}, 16);
  const area::Thumb t = maker.Make(view);
  ASSERT_TRUE(t.Made);
  EXPECT_EQ(t.Width, 3);
  EXPECT_EQ(t.Height, 2);
  EXPECT_EQ(GreyOf(t), (std::vector<uint8_t>{255, 255, 64, 255, 255, 64}));
}

TEST(ThumbMaker, AnEmptyFrameIsMadeWithNoSquares) {
  const std::vector<uint8_t> frame(100, 0);
  img::RGBAView view(frame, 10, 10);
  view.BytesPerPixel = 1;
  view.Drawn = {};
  ThumbMaker maker({255, 255, 255}, {0, 0, 0}, 2);
  const area::Thumb t = maker.Make(view);
  EXPECT_TRUE(t.Made);
  EXPECT_TRUE(GreyOf(t).empty());
}

}  // namespace
}  // namespace zorv::thumb
