#include "slicer/renderer/img/cure_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "slicer/renderer/img/png/run_deflate.h"

namespace zorv::img {
namespace {

// The cured share of one pixel by the plain rule: how far its value has gone
// from blank toward fill, in the channel where they differ most.
double Share(const uint8_t* px, std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank) {
  int c = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::abs(fill[k] - blank[k]) > std::abs(fill[c] - blank[c])) c = k;
  }
  if (fill[c] == blank[c]) return 0;
  const double s = (double(px[c]) - blank[c]) / (double(fill[c]) - blank[c]);
  return s < 0 ? 0 : (s > 1 ? 1 : s);
}

TEST(CureMeter, CountsEachPixelByItsShareOfTheFillAsRowsPass) {
  struct Case {
    const char* name;
    std::array<uint8_t, 3> fill, blank;
    int bpp;
  } cases[] = {
      {"white on black, grey bytes", {255, 255, 255}, {0, 0, 0}, 1},
      {"white on black, RGBA", {255, 255, 255}, {0, 0, 0}, 4},
      {"grey on grey bytes", {200, 200, 200}, {40, 40, 40}, 1},
      {"grey on black bytes, brighter pixels count as fill", {200, 200, 200}, {0, 0, 0}, 1},
      {"dark on light", {0, 0, 0}, {255, 255, 255}, 4},
      {"colour on black, green differs most", {90, 220, 10}, {0, 0, 0}, 4},
  };
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t w = 37, h = 23;
    std::vector<uint8_t> pix(static_cast<size_t>(w * h * c.bpp));
    for (auto& b : pix) b = static_cast<uint8_t>(rng());
    // Rows 3..19, columns 5..30 are the drawn part; outside it the frame is
    // blank by promise, whatever its bytes.
    const PixelRect part{5, 3, 31, 20};
    double want = 0;
    for (int64_t y = part.Y0; y < part.Y1; ++y)
      for (int64_t x = part.X0; x < part.X1; ++x) {
        const uint8_t* p = pix.data() + (y * w + x) * c.bpp;
        const uint8_t rgb[3] = {p[0], c.bpp == 1 ? p[0] : p[1], c.bpp == 1 ? p[0] : p[2]};
        want += Share(rgb, c.fill, c.blank);
      }
    CureMeter meter(c.fill, c.blank);
    meter.Begin(w, h, part, c.bpp);
    EXPECT_FALSE(meter.Complete());
    for (int64_t y = part.Y0; y < part.Y1; ++y) meter.Row(y, pix.data() + y * w * c.bpp);
    EXPECT_TRUE(meter.Complete());
    EXPECT_NEAR(meter.Pixels(), want, 1e-6);

    RGBAView view(pix, w, h);
    view.BytesPerPixel = c.bpp;
    view.Drawn = part;
    CureMeter whole(c.fill, c.blank);
    EXPECT_NEAR(whole.Measure(view), want, 1e-6);
  }
}

TEST(CureMeter, RowsOutOfOrderAreNotAMeasurementAndRowsGoOnToTheNextReader) {
  struct Counter : RowReader {
    int begun = 0, rows = 0;
    void Begin(int64_t, int64_t, PixelRect, int) override { ++begun; }
    void Row(int64_t, const uint8_t*) override { ++rows; }
  } next;
  std::vector<uint8_t> row(10, 255);
  CureMeter meter({255, 255, 255}, {0, 0, 0}, &next);
  meter.Begin(10, 4, {0, 0, 10, 4}, 1);
  meter.Row(0, row.data());
  meter.Row(2, row.data());  // row 1 skipped
  meter.Row(3, row.data());
  EXPECT_FALSE(meter.Complete());
  EXPECT_EQ(next.begun, 1);
  EXPECT_EQ(next.rows, 3);

  CureMeter same({255, 255, 255}, {255, 255, 255});
  same.Begin(10, 1, {0, 0, 10, 1}, 1);
  same.Row(0, row.data());
  EXPECT_EQ(same.Pixels(), 0) << "a fill the colour of the blank cures nothing visible";
}

// Grey frames as the run encoder writes them: it sums each row's drawn part
// with its checksum and hands the sum on, which a white-on-black meter takes
// as its measure; other colours read the row. Either way the measure is the
// frame's, and the rows still reach the next reader.
TEST(CureMeter, MeasuresGreyFramesAsTheEncoderWritesThem) {
  struct Case {
    const char* name;
    std::array<uint8_t, 3> fill, blank;
  } cases[] = {
      {"white on black (the encoder's sums)", {255, 255, 255}, {0, 0, 0}},
      {"grey on black", {200, 200, 200}, {0, 0, 0}},
      {"grey on grey", {220, 220, 220}, {30, 30, 30}},
  };
  struct Sink final : png::ByteSink {
    void Append(std::span<const uint8_t>) override {}
  } sink;
  struct Counter : RowReader {
    int rows = 0;
    void Begin(int64_t, int64_t, PixelRect, int) override {}
    void Row(int64_t, const uint8_t*) override { ++rows; }
  };
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const PixelRect part : {PixelRect{0, 0, 300, 90}, PixelRect{17, 5, 250, 71}}) {
      const int64_t w = 300, h = 90;
      // Runs of blank and fill with edges of any value, blank outside the part.
      std::vector<uint8_t> pix(static_cast<size_t>(w * h), c.blank[0]);
      for (int64_t y = part.Y0; y < part.Y1; ++y) {
        for (int64_t x = part.X0; x < part.X1;) {
          const int64_t len = std::min<int64_t>(part.X1 - x, 1 + rng() % 150);
          const uint8_t v = rng() % 3 == 0 ? uint8_t(rng()) : (rng() % 2 ? c.fill[0] : c.blank[0]);
          std::fill_n(pix.begin() + y * w + x, len, v);
          x += len;
        }
      }
      RGBAView view(pix, w, h);
      view.BytesPerPixel = 1;
      view.Drawn = part;
      view.Blank = c.blank;
      CureMeter whole(c.fill, c.blank);
      const double want = whole.Measure(view);
      EXPECT_GT(want, 0);

      Counter next;
      CureMeter meter(c.fill, c.blank, &next);
      view.Reader = &meter;
      png::RunDeflater encoder;
      encoder.Compress(view, sink);
      EXPECT_TRUE(meter.Complete());
      EXPECT_DOUBLE_EQ(meter.Pixels(), want);
      EXPECT_EQ(next.rows, part.Y1 - part.Y0);
    }
  }
}

}  // namespace
}  // namespace zorv::img
