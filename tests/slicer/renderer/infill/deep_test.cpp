#include "slicer/renderer/infill/deep.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/infill/frame_runs.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::infill {
namespace {

using test::kBlack;
using test::kWhite;

// The deep pixels from spans are the pixels pixel dimming finds deep inside
// the solid of the whole frame, for every wall and frame shape.
TEST(DeepPixels, AreWhatPixelDimmingFindsDeepInside) {
  const dimming::Solid solid = dimming::Solid::Of(kWhite, kBlack);
  std::mt19937 rng(11);
  for (int64_t wall : {0, 1, 2, 3, 4, 5, 8, 12}) {
    for (int trial = 0; trial < 25; ++trial) {
      const int64_t w = 5 + static_cast<int64_t>(rng() % 200), h = 5 + static_cast<int64_t>(rng() % 80);
      test::TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack);
      const SpanRows spans =
          DeepPixels(FrameRuns::Of(img::RGBAView(f.pix, w, h)).Solid(solid), w, h, wall);
      std::vector<size_t> got;
      for (int64_t y = 0; y < spans.Rows(); ++y)
        for (const Span& s : spans.Row(y))
          for (uint32_t x = s.x0; x < s.x1; ++x) got.push_back((static_cast<size_t>(y * w) + x) * 4);
      EXPECT_EQ(got, dimming::DimmablePos(f.pix, w, h, wall, solid))
          << "wall " << wall << " trial " << trial << " " << w << "x" << h;
      EXPECT_EQ(spans.Rows(), h);
    }
  }
}

// Small parts far apart on a large blank frame, stacked with blank rows and
// thin necks between them: the same pixels as pixel dimming finds.
TEST(DeepPixels, SmallPartsOnALargeFrameAreWhatPixelDimmingFinds) {
  const dimming::Solid solid = dimming::Solid::Of(kWhite, kBlack);
  std::mt19937 rng(23);
  for (int64_t wall : {1, 3, 5, 8}) {
    for (int trial = 0; trial < 10; ++trial) {
      const int64_t w = 300 + static_cast<int64_t>(rng() % 200), h = 150 + static_cast<int64_t>(rng() % 80);
      test::TestFrame f(w, h, kBlack);
      for (int part = 0; part < 4; ++part) {
        const int64_t pw = 20 + static_cast<int64_t>(rng() % 60), ph = 20 + static_cast<int64_t>(rng() % 40);
        const int64_t px = static_cast<int64_t>(rng() % static_cast<uint32_t>(w - pw));
        const int64_t py = static_cast<int64_t>(rng() % static_cast<uint32_t>(h - ph));
        const test::TestFrame p = test::RandomFrame(static_cast<uint32_t>(rng()), pw, ph, kWhite, kBlack);
        for (int64_t y = 0; y < ph; ++y)
          for (int64_t x = 0; x < pw; ++x) f.Set(px + x, py + y, p.Get(x, y));
      }
      // A neck: one row of the frame with a single short solid span, and a
      // row cleared across the whole frame.
      const int64_t neck = static_cast<int64_t>(rng() % static_cast<uint32_t>(h));
      f.Rect(0, neck, w, neck + 1, kBlack);
      f.Rect(w / 3, neck, w / 3 + 2 * wall + 1, neck + 1, kWhite);
      f.Rect(0, static_cast<int64_t>(rng() % static_cast<uint32_t>(h)), w,
             static_cast<int64_t>(rng() % static_cast<uint32_t>(h)), kBlack);
      const SpanRows spans =
          DeepPixels(FrameRuns::Of(img::RGBAView(f.pix, w, h)).Solid(solid), w, h, wall);
      std::vector<size_t> got;
      for (int64_t y = 0; y < spans.Rows(); ++y)
        for (const Span& s : spans.Row(y))
          for (uint32_t x = s.x0; x < s.x1; ++x) got.push_back((static_cast<size_t>(y * w) + x) * 4);
      EXPECT_EQ(got, dimming::DimmablePos(f.pix, w, h, wall, solid))
          << "wall " << wall << " trial " << trial << " " << w << "x" << h;
      EXPECT_EQ(spans.Rows(), h);
    }
  }
}

}  // namespace
}  // namespace zorv::infill
