// The frame corrections as the drawer runs them: pixel dimming and elephant
// foot, then the mask, then the barrel correction, in that order, and none
// of them for hatching jobs (the hatching task applies mask and lens
// itself).
#include <gtest/gtest.h>

#include <vector>

#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/layer/raster_helpers.h"
#include "test_job.h"

namespace zorv::layer {
namespace {

using namespace testing;

constexpr format::RGBA kDimmed{204, 204, 204, 255};

int64_t Count(const img::RGBAImage& f, format::RGBA c) {
  int64_t n = 0;
  for (int64_t y = 0; y < f.Height; ++y)
    for (int64_t x = 0; x < f.Width; ++x) n += PixelOf(f, x, y) == c;
  return n;
}

// A solid square from (30, 30) to (70, 70) in a 100 x 100 frame, drawn with
// hard edges so that every pixel is fill or blank: with its outline, 41
// pixels a side.
img::RGBAImage Draw(format::JobState& o, int64_t layer) {
  CapturingDrawer c(o, layer);
  AddRect(c.drawer, 30, 30, 70, 70, true);
  c.drawer.RasterizeSave(nullptr);
  EXPECT_FALSE(c.frames->empty());
  return c.frames->empty() ? img::RGBAImage{} : c.frames->front().image;
}

std::unique_ptr<test::Job> Job() {
  auto o = SmallJob(100, 100);
  o->AntiAlias = false;
  return o;
}

TEST(Corrections, DimmingAndElephantFootOnTheFirstLayers) {
  auto o = Job();
  o->Dimming = 2;
  o->Wall = 4;
  o->DimAmount = 204;
  o->ElephantType = 2;
  o->ElephantWall = 1;
  o->ElephantLayers = 2;
  o->ElephantAmount = 127.5f;
  // Layer 1: an elephant band of 2 pixels, the inside 4 pixels from the edge
  // dimmed (rows and columns 34 .. 66).
  const img::RGBAImage first = Draw(*o, 1);
  EXPECT_EQ(Count(first, kDimmed), 33 * 33);
  EXPECT_EQ(Count(first, {127, 127, 127, 255}), 41 * 41 - 37 * 37);
  EXPECT_EQ(Count(first, kWhite), 37 * 37 - 33 * 33);
  // Layer 3: past ElephantLayers, only the dimming.
  const img::RGBAImage third = Draw(*o, 3);
  EXPECT_EQ(Count(third, kDimmed), 33 * 33);
  EXPECT_EQ(Count(third, kWhite), 41 * 41 - 33 * 33);
}

// Dimming and elephant foot find the solid on the frame as drawn; the mask
// then multiplies the light they leave, on either half of the frame.
TEST(Corrections, MaskComesAfterTheDimmingAndTheElephantFoot) {
  for (const bool grey : {true, false}) {
    SCOPED_TRACE(grey ? "grey frames" : "RGBA frames");
    auto o = Job();
    o->Dimming = 2;
    o->Wall = 4;
    o->DimAmount = 204;
    o->ElephantType = 2;
    o->ElephantWall = 1;
    o->ElephantLayers = 2;
    o->ElephantAmount = 127.5f;
    // The mask halves the left half of the frame and keeps the right half;
    // a coloured mask (alpha apart, which is never looked at) makes the job
    // draw RGBA frames.
    std::vector<uint8_t> mask(100 * 100 * 4, 255);
    for (int64_t y = 0; y < 100; ++y)
      for (int64_t x = 0; x < 50; ++x)
        for (int c = 0; c < 3; ++c) mask[(y * 100 + x) * 4 + c] = 128;
    if (!grey) mask[2] = 127;
    o->Mask = format::LightMask::FromRGBA(mask, 100, 100);
    EXPECT_EQ(GreyFrames(o->State), grey);
    const img::RGBAImage f = Draw(*o, 1);
    EXPECT_EQ(PixelOf(f, 40, 50), (format::RGBA{102, 102, 102, 255}));  // 204, then halved
    EXPECT_EQ(PixelOf(f, 60, 50), kDimmed);
    EXPECT_EQ(PixelOf(f, 33, 50), (format::RGBA{128, 128, 128, 255}));  // the wall, halved
    EXPECT_EQ(PixelOf(f, 30, 50), (format::RGBA{63, 63, 63, 255}));  // the band: 127, halved
    EXPECT_EQ(PixelOf(f, 70, 50), (format::RGBA{127, 127, 127, 255}));  // the band, kept
    EXPECT_EQ(PixelOf(f, 20, 50), kBlack);
    // Counted as the frame without a mask: 33 x 33 dimmed, the band 2 deep.
    int64_t dimmed = 0, band = 0;
    for (int64_t y = 0; y < 100; ++y)
      for (int64_t x = 0; x < 100; ++x) {
        const uint8_t v = PixelOf(f, x, y).R;
        dimmed += v == (x < 50 ? 102 : 204);
        band += v == (x < 50 ? 63 : 127);
      }
    EXPECT_EQ(dimmed, 33 * 33);
    EXPECT_EQ(band, 41 * 41 - 37 * 37);
  }
}

// A blank colour that is not black is masked on every pixel, drawn or not;
// black stays black under any mask.
TEST(Corrections, MaskLightsTheBlankThatIsNotBlack) {
  for (const format::RGBA blank : {format::RGBA{40, 40, 40, 255}, kBlack}) {
    SCOPED_TRACE(static_cast<int>(blank.R));
    auto o = Job();
    o->BlankColor = blank;
    o->Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(100 * 100 * 4, 128), 100, 100);
    ASSERT_TRUE(GreyFrames(o->State));
    const img::RGBAImage f = Draw(*o, 1);
    const uint8_t masked = static_cast<uint8_t>(blank.R * 128 / 255);
    EXPECT_EQ(PixelOf(f, 0, 0), (format::RGBA{masked, masked, masked, 255}));
    EXPECT_EQ(PixelOf(f, 99, 99), (format::RGBA{masked, masked, masked, 255}));
    EXPECT_EQ(PixelOf(f, 50, 50), (format::RGBA{128, 128, 128, 255}));
  }
}

TEST(Corrections, MaskOfAnotherSizeFailsTheLayer) {
  auto o = Job();
  o->Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(50 * 50 * 4, 128), 50, 50);
  LogCapture log;
  const img::RGBAImage f = Draw(*o, 5);
  EXPECT_EQ(PixelOf(f, 50, 50), kWhite);  // never multiplied by a mask of another frame
  EXPECT_EQ(o->State.FailedLayersSnapshot(), std::vector<int64_t>{5});
  EXPECT_TRUE(log.Has("Renderer", "Error", "Mask does not fit the frame layer 5"));
}

TEST(Corrections, BarrelCorrectionThroughTheJobsTable) {
  auto o = Job();
  auto [lens, err] = distortion::Table::Calc(100, 100, 50, 50, 0.8);
  ASSERT_TRUE(lens);
  o->State.Lens = lens;
  const img::RGBAImage f = Draw(*o, 1);

  auto plain = Job();
  img::RGBAImage want = Draw(*plain, 1);
  ASSERT_FALSE(lens->ApplyFix(want.Pix, 100, 100));
  EXPECT_EQ(f.Pix, want.Pix);
  EXPECT_NE(f.Pix, Draw(*plain, 1).Pix);  // the correction changed something
}

TEST(Corrections, TableOfAnotherSizeFailsTheLayer) {
  auto o = Job();
  o->State.Lens = distortion::Table::Calc(100, 60, 50, 30, 0.8).first;
  LogCapture log;
  const img::RGBAImage f = Draw(*o, 2);
  auto plain = Job();
  EXPECT_EQ(f.Pix, Draw(*plain, 2).Pix);
  EXPECT_EQ(o->State.FailedLayersSnapshot(), std::vector<int64_t>{2});
  EXPECT_TRUE(log.Has("Renderer", "Error", "Barrel correction failed layer 2"));
}

TEST(Corrections, MidExposureLayerSkipsOnlyTheLens) {
  auto o = Job();
  o->ElephantMidExposure = 1;
  o->SupportLayerNumber = 3;
  o->State.Lens = distortion::Table::Calc(100, 100, 50, 50, 0.8).first;
  o->Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(100 * 100 * 4, 128), 100, 100);
  const img::RGBAImage f = Draw(*o, 2);
  EXPECT_EQ(PixelOf(f, 50, 50), (format::RGBA{128, 128, 128, 255}));  // masked
  EXPECT_EQ(PixelOf(f, 31, 50), (format::RGBA{128, 128, 128, 255}));  // not moved by the lens
}

TEST(Corrections, HatchingJobsLeaveTheFrameToTheHatchingTask) {
  auto o = Job();
  o->Hatching = 1;
  o->Dimming = 2;
  o->Wall = 4;
  o->DimAmount = 0;
  o->ElephantType = 2;
  o->ElephantWall = 3;
  o->ElephantLayers = 5;
  o->Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(100 * 100 * 4, 128), 100, 100);
  o->State.Lens = distortion::Table::Calc(100, 100, 50, 50, 0.8).first;
  const img::RGBAImage f = Draw(*o, 1);
  EXPECT_EQ(Count(f, kWhite), 41 * 41);
  EXPECT_EQ(Count(f, kBlack), 100 * 100 - 41 * 41);
}

}  // namespace
}  // namespace zorv::layer
