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

}  // namespace
}  // namespace zorv::infill
