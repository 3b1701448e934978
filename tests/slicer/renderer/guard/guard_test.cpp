#include "slicer/renderer/guard/guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "slicer/renderer/img/png/decode.h"
#include "slicer/renderer/img/png/encoder.h"
#include "slicer/renderer/img/png/writer.h"
#include "test_job.h"

namespace zorv::guard {
namespace {

constexpr format::RGBA kWhite{255, 255, 255, 255};
constexpr format::RGBA kBlack{0, 0, 0, 255};

img::Frame Draw(int64_t w, int64_t h, const std::function<bool(int64_t, int64_t)>& solid) {
  img::Frame f = img::Frame::Allocate(w, h);
  auto b = f.bytes();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = &b[static_cast<size_t>((y * w + x) * 4)];
      p[0] = p[1] = p[2] = solid(x, y) ? 255 : 0;
      p[3] = 255;
    }
  }
  return f;
}

Squares Measure(const img::Frame& f, int64_t res) {
  return Squares::Of(f.bytes(), f.width_px(), f.height_px(), res, kWhite, kBlack, f.Drawn);
}

// The rule read directly off two frames, pixel by pixel, for comparison.
bool Direct(const img::Frame& lower, const img::Frame& upper, int64_t res) {
  const int64_t w = lower.width_px(), h = lower.height_px();
  auto solid = [w](const img::Frame& f, int64_t x, int64_t y) {
    return f.bytes()[static_cast<size_t>((y * w + x) * 4)] != 0;
  };
  for (int64_t c = 0; c < w / res; ++c) {
    for (int64_t r = 0; r < h / res; ++r) {
      bool over = true;
      for (int64_t y = r * res; y < (r + 1) * res && over; ++y) {
        for (int64_t x = c * res; x < (c + 1) * res && over; ++x) {
          over = !solid(lower, x, y) && solid(upper, x, y);
        }
      }
      if (over) return true;
    }
  }
  return false;
}

// A job of white solids on black on frames of w x h pixels of 200 um, so
// the guard's squares are 4 pixels wide.
void FourPixelSquares(format::Options& o, int64_t w, int64_t h) {
  o.PWidth = w;
  o.PHeight = h;
  o.XRes = 200;
  o.FillColor = kWhite;
  o.BlankColor = kBlack;
}

TEST(SquareSide, PixelsInEightTenthsOfAMillimetre) {
  EXPECT_EQ(SquareSide(50), 16);
  EXPECT_EQ(SquareSide(35), 22);
  EXPECT_EQ(SquareSide(0), 2);
  EXPECT_EQ(SquareSide(1000), 2);
  EXPECT_EQ(SquareSide(-5), 2);
}

TEST(OverhangCheck, IslandsAgainstTheSquares) {
  const int64_t w = 100, h = 60, res = 16;
  const auto none = Draw(w, h, [](int64_t, int64_t) { return false; });
  struct Case {
    const char* name;
    std::function<bool(int64_t, int64_t)> lower, upper;
    bool overhang;
  };
  const Case cases[] = {
      {"island covering a whole square", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 20 && x < 50 && y >= 10 && y < 40; }, true},
      {"island of 15 x 15 covers no square", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 17 && x < 32 && y >= 17 && y < 32; }, false},
      {"20 x 20 island across square borders covers none",
       [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t y) { return x >= 10 && x < 30 && y >= 10 && y < 30; }, false},
      {"one lower pixel in every square supports it",
       [](int64_t x, int64_t y) { return x % 16 == 7 && y % 16 == 7; },
       [](int64_t, int64_t) { return true; }, false},
      {"the partial strip at the right is not checked", [](int64_t, int64_t) { return false; },
       [](int64_t x, int64_t) { return x >= 96; }, false},
      {"a model growing from the plate", [](int64_t x, int64_t y) { return x < 40 && y < 40; },
       [](int64_t x, int64_t y) { return x < 40 && y < 40; }, false},
  };
  for (const Case& c : cases) {
    const auto lower = Draw(w, h, c.lower);
    const auto upper = Draw(w, h, c.upper);
    EXPECT_EQ(overhangCheck(Measure(lower, res), Measure(upper, res)), c.overhang) << c.name;
    EXPECT_EQ(Direct(lower, upper, res), c.overhang) << c.name << " (direct)";
  }
  (void)none;
}

// Squares measured only where the frame was drawn give what a full scan
// gives, for any island and any drawn rectangle that holds it.
TEST(Squares, DrawnPartGivesTheSameAsTheWholeFrame) {
  for (int k = 0; k < 40; ++k) {
    const int64_t x0 = (k * 7) % 60, y0 = (k * 11) % 40, s = 5 + k % 30;
    auto f = Draw(96, 64, [&](int64_t x, int64_t y) {
      return x >= x0 && x < x0 + s && y >= y0 && y < y0 + s && (x + y) % 17 != 0;
    });
    f.DrawnEverywhere();
    const Squares whole = Measure(f, 8);
    f.Drawn = {x0, y0, std::min<int64_t>(x0 + s, 96), std::min<int64_t>(y0 + s, 64)};
    const Squares part = Measure(f, 8);
    EXPECT_EQ(whole.empty, part.empty) << k;
    EXPECT_EQ(whole.full, part.full) << k;
  }
}

std::vector<uint8_t> Encode(const img::Frame& f, img::RowReader* reader) {
  img::RGBAView view = f.View();
  view.Drawn = f.Drawn;
  view.Blank = {0, 0, 0};
  view.Reader = reader;
  png::MemoryWriter out;
  png::Encoder encoder;
  encoder.Compressor = png::Compressor::kRuns;
  const Error err = encoder.Encode(out, view);
  EXPECT_FALSE(err) << err.message();
  return std::move(out.Bytes);
}

// A meter given the rows by the frame encoder measures what a full read of
// the frame measures, for frames with partial strips and drawn parts that
// start and end inside a band of squares; the encoded bytes do not change.
// Frame k of the meter cases on w x h pixels: an island (every fourth with
// holes), its Drawn the island's rectangle (the whole frame for every fifth).
img::Frame MeterFrame(int k, int64_t w, int64_t h) {
  const int64_t x0 = (k * 13) % 70, y0 = (k * 7) % 45, s = 3 + (k * 5) % 40;
  const int64_t x1 = std::min(x0 + s, w), y1 = std::min(y0 + s + k % 3, h);
  auto f = Draw(w, h, [&](int64_t x, int64_t y) {
    return x >= x0 && x < x1 && y >= y0 && y < y1 && (k % 4 != 0 || (x * 3 + y) % 23 != 0);
  });
  f.Drawn = k % 5 == 0 ? img::PixelRect{0, 0, w, h} : img::PixelRect{x0, y0, x1, y1};
  return f;
}

TEST(SquareMeter, MeasuresAFrameWhileTheEncoderWritesIt) {
  const int64_t w = 101, h = 67, res = 8;
  for (int k = 0; k < 40; ++k) {
    auto f = MeterFrame(k, w, h);
    const img::PixelRect part = f.Drawn;
    f.DrawnEverywhere();
    const Squares whole = Measure(f, res);
    f.Drawn = part;
    const std::vector<uint8_t> plain = Encode(f, nullptr);
    SquareMeter meter(res, kWhite, kBlack);
    EXPECT_EQ(Encode(f, &meter), plain) << k;
    ASSERT_TRUE(meter.Measured(w, h, f.Drawn)) << k;
    const Squares seen = meter.Take();
    EXPECT_EQ(seen.columns, whole.columns);
    EXPECT_EQ(seen.rows, whole.rows);
    EXPECT_EQ(seen.empty, whole.empty) << k;
    EXPECT_EQ(seen.full, whole.full) << k;
  }
}

// The frame as one byte a pixel (its red channel).
img::Frame GreyOf(const img::Frame& f) {
  img::Frame g = img::Frame::Allocate(f.width_px(), f.height_px(), 1);
  for (size_t i = 0; i < g.bytes().size(); ++i) g.bytes()[i] = f.bytes()[4 * i];
  g.Drawn = f.Drawn;
  return g;
}

// The pixels of a PNG file, decoded.
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& file) {
  auto [decoded, err] = png::Decode(file);
  EXPECT_FALSE(err) << err.message();
  return std::move(decoded.Image.Pix);
}

// A grey frame measures as its RGBA frame does, read whole or through the
// encoder, and its file holds the same pixels.
TEST(SquareMeter, GreyFramesMeasureAsRGBAFrames) {
  const int64_t w = 101, h = 67, res = 8;
  for (int k = 0; k < 40; ++k) {
    const img::Frame f = MeterFrame(k, w, h);
    const img::Frame g = GreyOf(f);
    const Squares rgba = Measure(f, res);
    const Squares grey =
        Squares::Of(g.bytes(), w, h, res, kWhite, kBlack, g.Drawn, g.bytes_per_pixel());
    EXPECT_EQ(grey.empty, rgba.empty) << k;
    EXPECT_EQ(grey.full, rgba.full) << k;
    SquareMeter meter(res, kWhite, kBlack);
    EXPECT_EQ(Pixels(Encode(g, &meter)), Pixels(Encode(f, nullptr))) << k;
    ASSERT_TRUE(meter.Measured(w, h, g.Drawn)) << k;
    const Squares seen = meter.Take();
    EXPECT_EQ(seen.empty, rgba.empty) << k;
    EXPECT_EQ(seen.full, rgba.full) << k;
  }
}

// Rows that did not come as promised leave the meter's squares unused.
TEST(SquareMeter, RowsNotAsPromisedDoNotStandForTheFrame) {
  const img::PixelRect part{0, 2, 16, 10};
  const std::vector<uint8_t> row(16 * 4, 255);
  struct Case {
    const char* name;
    std::vector<int64_t> rows;
    bool begin;
    img::PixelRect asked;
    int64_t width;
  };
  const std::vector<int64_t> all{2, 3, 4, 5, 6, 7, 8, 9};
  const Case cases[] = {
      {"every row once", all, true, part, 16},
      {"never begun", all, false, part, 16},
      {"a row missing", {2, 3, 4, 6, 7, 8, 9}, true, part, 16},
      {"a row twice", {2, 3, 3, 4, 5, 6, 7, 8, 9}, true, part, 16},
      {"rows stop early", {2, 3, 4, 5}, true, part, 16},
      {"a row past the part", {2, 3, 4, 5, 6, 7, 8, 9, 10}, true, part, 16},
      {"another drawn part", all, true, {0, 2, 16, 11}, 16},
      {"another frame size", all, true, part, 17},
  };
  for (const Case& c : cases) {
    SquareMeter meter(4, kWhite, kBlack);
    if (c.begin) meter.Begin(16, 12, part, 4);
    for (int64_t y : c.rows) meter.Row(y, row.data());
    EXPECT_EQ(meter.Measured(c.width, 12, c.asked), std::string(c.name) == "every row once")
        << c.name;
  }
}

// The guard reads the frame itself when the meter measured another one.
TEST(Guard, MeterOfAnotherFrameIsNotUsed) {
  test::Job o;
  FourPixelSquares(o, 32, 32);
  Guard g(o, 2);
  auto solid = Draw(32, 32, [](int64_t, int64_t) { return true; });
  solid.DrawnEverywhere();
  SquareMeter meter = g.NewMeter();
  Encode(solid, &meter);
  // Layer 1 is blank and says so; the meter saw a solid frame.
  auto blank = Draw(32, 32, [](int64_t, int64_t) { return false; });
  blank.Drawn = {};
  g.Validate(1, std::move(blank), &meter);
  SquareMeter upper = g.NewMeter();
  Encode(solid, &upper);
  g.Validate(2, std::move(solid), &upper);
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{2}) << "layer 2 floats over a blank layer 1";
}

// Layers come in any order; each pair is checked once both are there; the
// upper layer of an overhang is recorded; nothing is held afterwards.
TEST(Guard, RecordsTheUpperLayerOfEachOverhangWhateverTheOrder) {
  test::Job o;
  FourPixelSquares(o, 64, 64);
  Guard g(o, 4);
  EXPECT_EQ(g.Res(), 4);
  // Layer 1 a block, 2 the same, 3 a floating island, 4 the island again.
  auto block = [](int64_t x, int64_t y) { return x < 20 && y < 20; };
  auto island = [](int64_t x, int64_t y) { return x >= 40 && y >= 40; };
  g.Validate(3, Draw(64, 64, island));
  g.Validate(1, Draw(64, 64, block));
  g.Validate(4, Draw(64, 64, island));
  g.Validate(2, Draw(64, 64, block));
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{3});
  EXPECT_EQ(g.Held(), 0u);
}

TEST(Guard, WrongFrameSizeIsReportedOnceAndCheckingGoesOn) {
  test::Job o;
  FourPixelSquares(o, 64, 64);
  test::LogCapture log;
  Guard g(o, 2);
  g.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return false; }));
  g.Validate(2, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(log.HasRecord("Guard", "Error", "Layer size does not match printer resolution"));
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{2});
}

TEST(Guard, OneLayerAndStoppedJobsRecordNothing) {
  test::Job o;
  FourPixelSquares(o, 32, 32);
  Guard one(o, 1);
  one.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(one.Faulty().empty());
  Guard stopped(o, 2);
  o.State.Kill();
  stopped.Validate(1, Draw(32, 32, [](int64_t, int64_t) { return false; }));
  stopped.Validate(2, Draw(32, 32, [](int64_t, int64_t) { return true; }));
  EXPECT_TRUE(stopped.Faulty().empty());
}

}  // namespace
}  // namespace zorv::guard
