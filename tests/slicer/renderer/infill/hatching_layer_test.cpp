#include "slicer/renderer/infill/hatching_layer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/infill/pattern.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::infill {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

constexpr format::RGBA kMark{10, 20, 30, 40};  // the pattern, told apart from everything

const dimming::Solid kSolid = dimming::Solid::Of(kWhite, kBlack);

TEST(Counters, GrowToTheCapAndDropOnBlank) {
  Counters c(3, 1, 2);
  TestFrame solid(3, 1, kWhite), mixed(3, 1, kWhite);
  mixed.Set(1, 0, kBlack);
  mixed.Set(2, 0, {200, 200, 200, 255});  // an edge grey is not solid
  c.Add(solid.pix, kSolid);
  EXPECT_EQ(c.At(0, 0), 1);
  c.Add(solid.pix, kSolid);
  c.Add(solid.pix, kSolid);
  EXPECT_EQ(c.At(0, 0), 2);  // held at the cap
  c.Add(mixed.pix, kSolid);
  EXPECT_EQ(c.At(0, 0), 2);
  EXPECT_EQ(c.At(1, 0), 0);
  EXPECT_EQ(c.At(2, 0), 0);
}

// The rule read plainly: the deep pixels, the counters taken before the
// layer, then the layer added to the below counters as it was drawn.
TEST(HatchingLayer, AgreesWithThePlainRuleOnRandomFrames) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 120; ++trial) {
    const int64_t w = 10 + static_cast<int64_t>(rng() % 220), h = 10 + static_cast<int64_t>(rng() % 60);
    const uint8_t bc = static_cast<uint8_t>(rng() % 3), tc = static_cast<uint8_t>(rng() % 3);
    Counters below(w, h, bc), above(w, h, tc);
    // Random history: a few earlier frames through each set of counters.
    for (int k = 0; k < 3; ++k) {
      below.Add(test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack).pix, kSolid);
      above.Add(test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack).pix, kSolid);
    }
    TestFrame frame = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, kWhite, kBlack);
    const TestFrame pattern(w, h, kMark);
    const int64_t wall = static_cast<int64_t>(rng() % 5);

    TestFrame want = frame;
    Counters wantBelow = below;
    for (size_t p : dimming::DimmablePos(frame.pix, w, h, wall, kSolid)) {
      const int64_t x = static_cast<int64_t>(p / 4) % w, y = static_cast<int64_t>(p / 4) / w;
      if (below.At(x, y) == bc && above.At(x, y) == tc) {
        std::copy_n(pattern.At(x, y), 3, want.At(x, y));
      }
    }
    wantBelow.Add(frame.pix, kSolid);

    hatchingLayer(below, above, frame.pix, pattern.pix, {w, h, wall, kSolid});
    ASSERT_EQ(frame.pix, want.pix) << "trial " << trial;
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) ASSERT_EQ(below.At(x, y), wantBelow.At(x, y)) << x << "," << y;
  }
}

// A pixel column through a stack of layers: returns the layers (from 1) in
// which the pixel at the centre is hollowed.
std::vector<int> HollowedLayers(const std::vector<bool>& solidInLayer, uint8_t bottomCap) {
  const int64_t w = 40, h = 40;
  Counters below(w, h, bottomCap), above(w, h, 0);
  const TestFrame pattern(w, h, kMark);
  std::vector<int> hollowed;
  for (size_t i = 0; i < solidInLayer.size(); ++i) {
    TestFrame f(w, h, kBlack);
    if (solidInLayer[i]) f.Rect(5, 5, 35, 35, kWhite);
    if (i + 1 > bottomCap) hatchingLayer(below, above, f.pix, pattern.pix, {w, h, 2, kSolid});
    else below.Add(f.pix, kSolid);
    if (f.Get(20, 20).R == kMark.R) hollowed.push_back(static_cast<int>(i + 1));
  }
  return hollowed;
}

TEST(HatchingLayer, BottomCapLeavesAFloorUnderEveryRegion) {
  // On the plate: layers 1 to 3 are the caps, hollowing starts at 4.
  std::vector<bool> plate(10, true);
  EXPECT_EQ(HollowedLayers(plate, 3), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
  // Above the plate (solid from layer 5, blank in 4): layers 5, 6 and 7 stay
  // solid under the hollow, three as the cap says.
  std::vector<bool> floating(12, true);
  floating[3] = false;
  EXPECT_EQ(HollowedLayers(floating, 3), (std::vector<int>{8, 9, 10, 11, 12}));
  // A cap of 1 keeps one floor layer too, on the plate (layer 1) and under
  // the floating part (layer 5).
  EXPECT_EQ(HollowedLayers(floating, 1), (std::vector<int>{2, 3, 6, 7, 8, 9, 10, 11, 12}));
  // A cap of 0 sets no condition.
  EXPECT_EQ(HollowedLayers(floating, 0), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(HatchingLayer, HollowKeepsTheOuterWallAndAlpha) {
  // Wide enough for whole runs of 64 hollowed pixels.
  const int64_t w = 300, h = 60;
  const format::RGBA solid{255, 255, 255, 77};
  TestFrame f(w, h, kBlack);
  f.Rect(10, 10, 290, 50, solid);
  const TestFrame pattern(w, h, kMark);
  Counters below(w, h, 0), above(w, h, 0);
  const int64_t n = hatchingLayer(below, above, f.pix, pattern.pix, {w, h, 5, kSolid});
  // Pixels whose 11 x 11 square lies in the block: 15 .. 284 across, 15 .. 44 down.
  EXPECT_EQ(n, 270 * 30);
  EXPECT_EQ(f.Count({kMark.R, kMark.G, kMark.B, 77}), 270 * 30);
  EXPECT_EQ(f.Get(14, 30), solid);
  EXPECT_EQ(f.Get(15, 30), (format::RGBA{kMark.R, kMark.G, kMark.B, 77}));
  EXPECT_EQ(f.Get(285, 30), solid);
}

TEST(Pattern, HoneycombCellsFollowTheGap) {
  const int64_t w = 200, h = 130, g = 40;
  const auto pix = hexagonGenerate(w, h, kWhite, 2, g, kBlack);
  ASSERT_EQ(pix.size(), static_cast<size_t>(w * h * 4));
  auto red = [&](double x, double y) { return pix[(static_cast<int64_t>(y) * w + static_cast<int64_t>(x)) * 4]; };
  const double o = 1.15 * g;
  const int64_t step = static_cast<int64_t>(o) + static_cast<int64_t>(0.5 * o);  // 46 + 23
  for (int64_t col = 0; col * step + o < w; ++col) {
    const double x0 = static_cast<double>(col * step);
    for (int64_t row = 1; (row + 1) * g < h; ++row) {
      const double y0 = static_cast<double>(row * g);
      EXPECT_EQ(red(x0 + 0.5 * o, y0), 255) << "top edge " << col << "," << row;
      EXPECT_EQ(red(x0 + 0.5 * o, y0 + 0.5 * g), 0) << "cell middle " << col << "," << row;
      EXPECT_EQ(red(x0 + 1.25 * o, y0 + 0.5 * g), 255) << "bar " << col << "," << row;
      EXPECT_EQ(red(x0 + 1.25 * o, y0 + 0.2 * g), 0) << "between columns " << col << "," << row;
    }
  }
  // Blank between the lines, fill on them: both colours appear in plenty.
  int64_t lit = 0;
  for (size_t i = 0; i < pix.size(); i += 4) lit += pix[i] == 255;
  EXPECT_GT(lit, w * h / 20);
  EXPECT_LT(lit, w * h / 2);
}

TEST(Pattern, HollowIsPlainBlankAndUnknownTypesHaveNone) {
  const auto blank = Pattern(2, 4, 3, kWhite, 2, 20, {1, 2, 3, 255});
  for (size_t i = 0; i < blank.size(); i += 4) {
    EXPECT_EQ(blank[i], 1);
    EXPECT_EQ(blank[i + 2], 3);
  }
  EXPECT_TRUE(Pattern(3, 4, 3, kWhite, 2, 20, kBlack).empty());
}

}  // namespace
}  // namespace zorv::infill
