#include "slicer/renderer/adaptive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "slicer/slice/shapes.h"

namespace zorv::renderer {
namespace {

using ::testing::HasSubstr;

// A rate list of n steps with the given boundaries (first and last are
// added by the list itself).
RateList List(size_t n, std::vector<int64_t> used = {}, std::vector<float> rates = {}) {
  std::vector<adpLayer> recs(n);
  for (int64_t u : used) recs[static_cast<size_t>(u)].use = true;
  for (size_t i = 0; i < rates.size() && i < n; ++i) recs[i].rate = rates[i];
  return RateList(std::move(recs));
}

std::vector<int64_t> Used(const RateList& l) {
  std::vector<int64_t> out;
  for (const auto& r : l.rateL()) {
    if (r.use) out.push_back(r.id);
  }
  return out;
}

TEST(AdaptiveTargets, TenMillimetresBetweenTwentyAndOneHundred) {
  const AdaptiveTargets t = adaptiveTargets(10, 20, 100);
  EXPECT_EQ(t.target, 208);  // 10 / 0.048
  EXPECT_EQ(t.budget, 32);   // 0.3 x (208 - 100)
  EXPECT_EQ(t.spread, 8);    // 32 / (80 µm in steps of 10 µm)
  EXPECT_EQ(t.window, 10);   // 100 µm in steps of 10 µm
}

TEST(AdaptiveTargets, EqualLimitsSpreadNothing) {
  const AdaptiveTargets t = adaptiveTargets(10, 50, 50);
  EXPECT_EQ(t.spread, 0);
  EXPECT_EQ(t.window, 2);
  EXPECT_EQ(t.target, 250);  // 10 / 0.04
}

TEST(AdaptiveLimits, FallbacksAndRefusals) {
  struct Case {
    float min, max;
    float wantMin, wantMax;
    size_t notes;
    const char* refusedField;  // nullptr: accepted
  } cases[] = {
      {0, 0, 20, 40, 2, nullptr},    // 0 is 20, and 20 above 0 doubles into the thickest
      {20, 100, 20, 100, 0, nullptr},
      {30, 10, 30, 60, 1, nullptr},
      {50, 50, 50, 50, 0, nullptr},
      {-1, 100, 0, 0, 0, "AdaptSlicingMin"},
      {20, -100, 0, 0, 0, "AdaptSlicingMax"},
      {NAN, 100, 0, 0, 0, "AdaptSlicingMin"},
      {20, INFINITY, 0, 0, 0, "AdaptSlicingMax"},
  };
  for (const auto& c : cases) {
    auto [l, err] = adaptiveLimits(c.min, c.max);
    const std::string name = std::to_string(c.min) + ".." + std::to_string(c.max);
    if (c.refusedField) {
      ASSERT_TRUE(err) << name;
      EXPECT_THAT(err.message(), HasSubstr(c.refusedField)) << name;
      continue;
    }
    ASSERT_FALSE(err) << name << ": " << err.message();
    EXPECT_EQ(l.Min_um, c.wantMin) << name;
    EXPECT_EQ(l.Max_um, c.wantMax) << name;
    EXPECT_EQ(l.Notes.size(), c.notes) << name;
  }
}

TEST(AdaptiveGrid, RefusesGridsTheModelCannotCarry) {
  EXPECT_FALSE(adaptiveGrid(20, 0, 100, 1'000'000));
  const Error many = adaptiveGrid(0.01f, 0, 100, 1'000'000);  // 10 million layers of 0.01 µm
  ASSERT_TRUE(many);
  EXPECT_THAT(many.message(), HasSubstr("AdaptSlicingMin"));
  const Error far = adaptiveGrid(1, 100000, 100001, 1'000'000);  // 0.5 nm steps at 100 m
  ASSERT_TRUE(far);
  EXPECT_THAT(far.message(), HasSubstr("too thin"));
}

TEST(TagForPrint, NeedsTheGapOnBothSidesWithinTheWindow) {
  struct Case {
    const char* name;
    size_t n;
    std::vector<int64_t> used;
    int64_t index, gap, window;
    bool placed;
    int64_t at;  // where the boundary lands when placed
  } cases[] = {
      {"room on both sides", 21, {}, 10, 1, 10, true, 10},
      {"on a boundary", 21, {10}, 10, 1, 10, false, -1},
      {"below the list", 21, {}, -1, 1, 10, false, -1},
      {"beyond the list", 21, {}, 21, 1, 10, false, -1},
      {"next to the first step moves up", 21, {}, 1, 1, 10, true, 2},
      {"next to the last step moves down", 21, {}, 19, 1, 10, true, 18},
      {"wider gap moves further", 21, {}, 2, 3, 10, true, 4},
      {"no room for two gaps", 5, {}, 2, 2, 10, false, -1},  // 3 free steps, 5 needed
      {"exactly room for two gaps", 7, {}, 2, 2, 10, true, 3},
      {"a window of one sees nothing", 21, {}, 10, 1, 1, false, -1},
      {"the window limits what is counted", 41, {}, 20, 5, 5, false, -1},  // 4 seen each way
      {"between two boundaries", 21, {8, 12}, 10, 1, 10, true, 10},
      {"squeezed between boundaries", 21, {9, 11}, 10, 1, 10, false, -1},
  };
  for (const auto& c : cases) {
    RateList l = List(c.n, c.used);
    const std::vector<int64_t> before = Used(l);
    EXPECT_EQ(l.tagForPrint(c.index, c.gap, c.window), c.placed) << c.name;
    std::vector<int64_t> want = before;
    if (c.placed) {
      want.push_back(c.at);
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(Used(l), want) << c.name;
  }
}

// Boundaries never come closer than two steps (one free step between), so
// no layer is thinner than the thinnest; the first layer is the first step.
void ExpectSpacing(const RateList& l, int64_t most, const std::string& name) {
  const std::vector<int64_t> u = Used(l);
  ASSERT_GE(u.size(), 2u) << name;
  EXPECT_EQ(u.front(), 0) << name;
  EXPECT_EQ(u.back(), static_cast<int64_t>(l.Size()) - 1) << name;
  for (size_t i = 1; i < u.size(); ++i) {
    EXPECT_GE(u[i] - u[i - 1], 2) << name << " at " << u[i];
    EXPECT_LE(u[i] - u[i - 1], most) << name << " at " << u[i];
  }
}

TEST(ChooseBasicLayers, CapsTheDistanceBetweenBoundaries) {
  for (int64_t window : {2, 3, 5, 10}) {
    for (size_t n : {7u, 30u, 101u, 300u}) {
      RateList l = List(n);
      const int64_t placed = l.chooseBasicLayers(1, window);
      const std::string name = "window " + std::to_string(window) + ", " + std::to_string(n) + " steps";
      EXPECT_EQ(static_cast<size_t>(placed) + 2, Used(l).size()) << name;
      ExpectSpacing(l, 2 * window, name);
    }
  }
}

TEST(ChooseAdaptiveLayers, SteepStepsFirst) {
  // One steep sample in the middle of a flat list: the first boundary lands
  // on its first step, a second one two steps below it, and the limit stops
  // the pass.
  std::vector<float> rates(60, 1.0f);
  rates[30] = rates[31] = rates[32] = 50;
  RateList l = List(60, {}, rates);
  const auto [placed, x] = l.chooseAdaptiveLayers(0, 4, 1, 10);
  EXPECT_EQ(placed, 2);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(Used(l), (std::vector<int64_t>{0, 28, 30, 59}));

  // Without a limit every step is tried; spacing rules still hold.
  RateList all = List(60, {}, rates);
  const auto [many, last] = all.chooseAdaptiveLayers(1000, 4, 1, 10);
  EXPECT_EQ(static_cast<size_t>(many) + 2, Used(all).size());
  EXPECT_EQ(last, 1.0f);  // the flattest step was the last looked at
  ExpectSpacing(all, 60, "unlimited");
}

TEST(ChooseAdaptiveLayers, NoSpreadStillEnds) {
  // A spread of 0 (equal thinnest and thickest) opens a new level at every
  // step; the pass still ends and keeps its spacing.
  std::vector<float> rates(3000);
  for (size_t i = 0; i < rates.size(); ++i) rates[i] = static_cast<float>((i * 7919) % 101);
  RateList l = List(rates.size(), {}, rates);
  l.chooseAdaptiveLayers(100000, 0, 1, 2);
  ExpectSpacing(l, static_cast<int64_t>(rates.size()), "no spread");
}

TEST(ChooseCumulativeLayers, SplitsStretchesWhoseRatesAddUp) {
  // 40 steps of rate 1 between two boundaries: with x = 5 a boundary goes
  // in the middle of every run of 11 steps (more than 10 accumulated).
  RateList l = List(42, {}, std::vector<float>(42, 1.0f));
  EXPECT_EQ(l.chooseCumulativeLayers(1, 100, 5), 3);
  EXPECT_EQ(Used(l), (std::vector<int64_t>{0, 6, 17, 28, 41}));
  // Nothing accumulates past a rate of 0.
  RateList flat = List(42);
  EXPECT_EQ(flat.chooseCumulativeLayers(1, 100, 0), 0);
}

TEST(LayerHeights, SupportLayersFirstThenBoundaryTops) {
  RateList l = List(10, {4});
  const std::vector<float> h = l.layerHeights(0.01f, 3, 50);
  ASSERT_EQ(h.size(), 6u);
  const float want[] = {0.05f, 0.10f, 0.15f, 0.15f + 0.01f, 0.15f + 0.05f, 0.15f + 0.10f};
  for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], want[i], 1e-6) << i;
}

TEST(CalculateRates, ThreeStepsPerSampleUpToTheTop) {
  const zorv::testing::Shape box = zorv::testing::Box(0, 0, 0, 10, 10, 1);
  const tri::Tris store = zorv::testing::Store(box);
  const slice::Tris t(store);
  // e = 0.01: samples at 0, 0.03, ..., 0.99 -> 34 samples.
  const std::vector<adpLayer> r = calculateRates(t, 0, 0, 0.01f, 1);
  ASSERT_EQ(r.size(), 34u * 3);
  EXPECT_EQ(r[0].rate, 0);  // nothing to compare the first sample with
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].id, static_cast<int64_t>(i));
    EXPECT_FALSE(r[i].use);
    EXPECT_EQ(r[i].rate, r[i - i % 3].rate) << i;
  }
  // The walls are the same triangles all the way up: one rate above the
  // first sample.
  for (size_t i = 3; i < r.size(); ++i) EXPECT_FLOAT_EQ(r[i].rate, r[3].rate) << i;

  // Support layers taller than the model leave no sample.
  EXPECT_TRUE(calculateRates(t, 0, 2, 0.01f, 1).empty());
}

// Thicknesses in micrometres of a list of tops.
std::vector<double> Thicknesses(const std::vector<float>& tops) {
  std::vector<double> out;
  float below = 0;
  for (float t : tops) {
    out.push_back((static_cast<double>(t) - below) * 1000);
    below = t;
  }
  return out;
}

TEST(AdaptiveHeights, SphereLayersBetweenTheLimitsThinnerAtThePoles) {
  const zorv::testing::Sphere sphere{.cz = 5, .r = 5, .n = 96, .bands = 60};
  const tri::Tris store = zorv::testing::Store(sphere.Mesh());
  const slice::Tris t(store);
  const AdaptiveSchedule s = AdaptiveHeights(t, 0, 10, 20, 100, 0, 0);
  ASSERT_GT(s.Heights.size(), 100u);
  EXPECT_EQ(s.Target, 208);
  const std::vector<double> th = Thicknesses(s.Heights);
  // The first layer is the first grid step, half the thinnest layer.
  EXPECT_NEAR(th.front(), 10, 1e-3);
  for (size_t i = 1; i < th.size(); ++i) {
    EXPECT_GE(th[i], 20 - 1e-3) << i;
    EXPECT_LE(th[i], 200 + 1e-3) << i;  // at most two windows of steps
  }
  EXPECT_GE(s.Heights.back(), 10.0f);  // the last boundary covers the top
  // Strictly growing tops.
  for (size_t i = 1; i < s.Heights.size(); ++i) EXPECT_GT(s.Heights[i], s.Heights[i - 1]);

  // Near the poles the surface turns flat and the section changes fast:
  // layers there are thinner on average than around the equator.
  double poles = 0, equator = 0;
  int np = 0, ne = 0;
  float below = 0;
  for (float top : s.Heights) {
    const double mid = (below + top) / 2.0, d = (top - below) * 1000.0;
    below = top;
    if (mid < 1 || mid > 9) {
      poles += d;
      ++np;
    } else if (mid > 4 && mid < 6) {
      equator += d;
      ++ne;
    }
  }
  ASSERT_GT(np, 0);
  ASSERT_GT(ne, 0);
  EXPECT_LT(poles / np, equator / ne);
}

TEST(AdaptiveHeights, BoxLayersAreEven) {
  const tri::Tris store = zorv::testing::Store(zorv::testing::Box(-5, -5, 2, 5, 5, 12));
  const slice::Tris t(store);
  const AdaptiveSchedule s = AdaptiveHeights(t, 2, 12, 20, 100, 0, 0);
  ASSERT_GT(s.Heights.size(), 10u);
  const std::vector<double> th = Thicknesses(s.Heights);
  // Apart from the first and the last layer, every layer of a box has the
  // same thickness: nothing changes with height.
  // Nothing changes with height, so nothing but the order of the passes
  // shapes the layers: the first pass packs the thinnest layers at the
  // bottom, then one thickness runs to the top.
  std::vector<double> inner(th.begin() + 1, th.end() - 1);
  const auto [lo, hi] = std::minmax_element(inner.begin(), inner.end());
  EXPECT_GE(*lo, 20 - 1e-3);
  EXPECT_LE(*hi - *lo, 10 + 1e-3);  // one grid step
  const size_t upper = inner.size() / 2;
  for (size_t i = upper; i < inner.size(); ++i) EXPECT_NEAR(inner[i], inner[upper], 1e-3) << i;
  EXPECT_GE(s.Heights.back(), 10.0f);
}

}  // namespace
}  // namespace zorv::renderer
