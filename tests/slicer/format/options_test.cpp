#include "slicer/format/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "mlog/log.h"

namespace zorv::format {
namespace {

using boundary::Boundaries;

std::shared_ptr<Boundaries> Bounds(float xmin, float xmax, float ymin, float ymax, float zmin,
                                   float zmax) {
  auto b = std::make_shared<Boundaries>();
  b->Update(xmin, ymin, zmin);
  b->Update(xmax, ymax, zmax);
  return b;
}

// A record that passes Verify: 0.05 mm pixels, 50 µm resolution, 100 µm
// layers, a 400 x 300 frame.
void FillGeometry(Options& o) {
  o.XPixelSize = o.YPixelSize = 0.05;
  o.XRes = o.YRes = 50;
  o.Thickness = 100;
  o.PWidth = 400;
  o.PHeight = 300;
}

TEST(OptionsVerify, FirstFailingCheckWins) {
  struct Case {
    const char* name;
    void (*change)(Options&);
    const char* error;  // nullptr: no error
  };
  const Case cases[] = {
      {"all zero",
       [](Options& o) {
         o.XPixelSize = o.YPixelSize = o.XRes = o.YRes = o.Thickness = 0;
         o.PWidth = o.PHeight = 0;
       },
       "Pixel size is zero"},
      {"x pixel size", [](Options& o) { o.XPixelSize = 0; }, "Pixel size is zero"},
      {"y pixel size", [](Options& o) { o.YPixelSize = 0; }, "Pixel size is zero"},
      {"pixel and screen", [](Options& o) { o.YPixelSize = 0; o.PWidth = 0; },
       "Pixel size is zero"},
      {"width", [](Options& o) { o.PWidth = 0; }, "Screen size is zero"},
      {"height", [](Options& o) { o.PHeight = 0; }, "Screen size is zero"},
      {"screen and thickness", [](Options& o) { o.PHeight = 0; o.Thickness = 0; },
       "Screen size is zero"},
      {"thickness", [](Options& o) { o.Thickness = 0; }, "Resolution is zero"},
      {"x resolution", [](Options& o) { o.XRes = 0; }, "Resolution is zero"},
      {"y resolution", [](Options& o) { o.YRes = 0; }, "Resolution is zero"},
      {"complete", [](Options&) {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    FillGeometry(o);
    c.change(o);
    Error err = o.Verify();
    if (c.error) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.error);
    } else {
      EXPECT_FALSE(err) << err.message();
    }
  }
}

TEST(OptionsLayers, UniformLayersOfOneMillimetre) {
  Options o;
  o.Thickness = 100;
  o.Boundary = Bounds(0, 1, 0, 1, 0, 1);
  // (1 - 0.05) * 1000 / 100 = 9.5 -> 9, plus one.
  EXPECT_EQ(o.CountLayers(), 10);
  EXPECT_FLOAT_EQ(o.LayerToZ(1), 0.05f);
  EXPECT_FLOAT_EQ(o.LayerToZ(10), 0.95f);
  EXPECT_EQ(o.LayerToZ(0), o.LayerToZ(1));
  EXPECT_EQ(o.LayerToZ(-3), o.LayerToZ(1));
  EXPECT_EQ(o.UpdateLayerCount(), 10);
  EXPECT_EQ(o.LayerCount, 10);
  EXPECT_EQ(o.PlateHeight(), o.LayerToZ(10));
}

TEST(OptionsLayers, BaseIsLowestPointOrZero) {
  Options o;
  o.Thickness = 100;
  o.Boundary = Bounds(0, 1, 0, 1, 5, 6);
  EXPECT_FLOAT_EQ(o.LayerToZ(1), 5.05f);
  EXPECT_EQ(o.CountLayers(), 10);
  o.SliceFromZero = true;
  EXPECT_FLOAT_EQ(o.LayerToZ(1), 0.05f);
  // From zero the whole 6 mm are layered: (6 - 0.05) * 10 = 59.5 -> 60 layers.
  EXPECT_EQ(o.CountLayers(), 60);
}

TEST(OptionsLayers, ZOffsetLiftsUniformLayersOnly) {
  Options o;
  o.Thickness = 100;
  o.ZOffset = 1;
  o.Boundary = Bounds(0, 1, 0, 1, 3, 5);
  EXPECT_FLOAT_EQ(o.LayerToZ(1), 4.05f);
  // The offset also shortens the stack: (5 - (0.05 + 4)) * 10 = 9.5.
  EXPECT_EQ(o.CountLayers(), 10);

  // Listed heights are the tops of the slabs; a layer is cut half way up
  // its slab, above the base and without the offset.
  o.DynamicThickness = {0.05f, 0.15f};
  EXPECT_EQ(o.CountLayers(), 2);
  EXPECT_FLOAT_EQ(o.LayerToZ(1), 3.025f);
  EXPECT_FLOAT_EQ(o.LayerToZ(2), 3.1f);
  EXPECT_EQ(o.LayerToZ(0), o.LayerToZ(1));
}

TEST(OptionsLayers, DynamicCountIgnoresBounds) {
  Options o;
  o.Thickness = 100;
  o.DynamicThickness = {0.05f, 0.15f};
  for (auto b : {Bounds(0, 1, 0, 1, 0, 100), Bounds(0, 1, 0, 1, 0, 0.01f)}) {
    o.Boundary = b;
    EXPECT_EQ(o.CountLayers(), 2);
  }
  o.SliceFromZero = true;
  EXPECT_FLOAT_EQ(o.LayerToZ(2), 0.1f);
}

TEST(OptionsLayers, DynamicLayersAreCutAtTheMiddleOfTheirSlabs) {
  Options o;
  o.Thickness = 100;
  o.Boundary = Bounds(0, 1, 0, 1, 2, 3);
  o.DynamicThickness = {0.02f, 0.07f, 0.17f, 0.2f};
  const float want[] = {2.01f, 2.045f, 2.12f, 2.185f};
  for (int64_t i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(o.LayerToZ(i), want[i - 1]) << i;
  // Equal steps of a power of two cut exactly where uniform layers do.
  Options u;
  u.Thickness = 62.5;
  u.Boundary = Bounds(0, 1, 0, 1, 2, 3);
  o.DynamicThickness.clear();
  for (int k = 1; k <= 16; ++k) o.DynamicThickness.push_back(0.0625f * static_cast<float>(k));
  for (int64_t i = 1; i <= 16; ++i) EXPECT_EQ(o.LayerToZ(i), u.LayerToZ(i)) << i;
}

TEST(OptionsLayers, PlateHeightIsTopLayer) {
  Options o;
  o.Thickness = 50;
  o.Boundary = Bounds(0, 1, 0, 1, 2, 4);
  o.ZOffset = 0.5f;
  o.LayerCount = 0;  // counts as one layer
  EXPECT_FLOAT_EQ(o.PlateHeight(), 2.525f);
  o.LayerCount = 30;
  EXPECT_FLOAT_EQ(o.PlateHeight(), 2.5f + 0.025f + 0.05f * 29);
  EXPECT_EQ(o.PlateHeight(), o.LayerToZ(30));

  o.DynamicThickness = {0.05f, 0.15f, 0.3f};
  o.LayerCount = 3;
  EXPECT_FLOAT_EQ(o.PlateHeight(), 2.3f);
  o.LayerCount = 0;
  EXPECT_FLOAT_EQ(o.PlateHeight(), 2.05f);
}

// Half and whole layers are divided in double precision and narrowed; a
// single-precision division of the narrowed thickness gives 0.0050500003 and
// 5.0449505 here.
TEST(OptionsLayers, LayerStepsAreNarrowedAfterDivision) {
  Options o;
  o.Thickness = 10.1;
  o.Boundary = Bounds(0, 1, 0, 1, 0, 10);
  EXPECT_EQ(o.LayerToZ(1), 0.00505f);
  EXPECT_EQ(o.LayerToZ(500), 5.04495f);
}

// The height left above the first half layer is a single-precision
// difference; it is scaled to layers in double precision. Heights just above
// a whole number of layers show both steps: a double-precision difference or a
// single-precision scaling would count differently (noted per case).
TEST(OptionsLayers, CountUsesSinglePrecisionDifference) {
  struct Case {
    float zmax;
    int64_t layers;
    int64_t other;  // what the other rounding would give
  };
  const Case cases[] = {
      {0.085f, 8, 9},  // both alternatives give 9
      {0.055f, 6, 5},  // a double-precision difference gives 5
      {0.015f, 1, 2},  // a single-precision scaling gives 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zmax);
    Options o;
    o.Thickness = 10;
    o.Boundary = Bounds(0, 1, 0, 1, 0, c.zmax);
    EXPECT_EQ(o.CountLayers(), c.layers);
    EXPECT_NE(o.CountLayers(), c.other);
  }
}

TEST(OptionsLayers, CountBelowFirstLayer) {
  Options o;
  o.Thickness = 100;
  // The model is thinner than half a layer: the quotient truncates to zero.
  o.Boundary = Bounds(0, 1, 0, 1, 0, 0.01f);
  EXPECT_EQ(o.CountLayers(), 1);
}

struct CapturedLog {
  std::vector<std::string> lines;
  CapturedLog() {
    mlog::Log().SetSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() { mlog::Log().SetSink(nullptr); }
};

TEST(OptionsUpdateLayerCount, EmptyBoxKeepsCount) {
  Options o;
  o.Thickness = 100;
  o.LayerCount = 42;
  EXPECT_EQ(o.UpdateLayerCount(), 42);  // no bounds yet
  o.Boundary = std::make_shared<Boundaries>();
  EXPECT_EQ(o.UpdateLayerCount(), 42);  // empty bounds
  EXPECT_EQ(o.LayerCount, 42);
  o.Boundary->Update(0, 0, 0);
  o.Boundary->Update(0, 0, 1);
  EXPECT_EQ(o.UpdateLayerCount(), 10);
  EXPECT_EQ(o.LayerCount, 10);
}

TEST(OptionsUpdateLayerCount, FlatModelHasOneLayer) {
  Options o;
  o.Thickness = 100;
  o.Boundary = Bounds(0, 1, 0, 1, 2, 2);
  EXPECT_EQ(o.UpdateLayerCount(), 1);
}

TEST(OptionsUpdateLayerCount, PackageCountWins) {
  CapturedLog log;
  Options o;
  o.Type = "zslice";
  o.Thickness = 100;
  o.Boundary = Bounds(0, 1, 0, 1, 0, 1);
  o.LayerCount = 7;
  EXPECT_EQ(o.UpdateLayerCount(), 7);
  EXPECT_EQ(o.LayerCount, 7);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            R"({"Layer":"0","module":"zslice","level":"Error","msg":"Layer count does not match with height and resolution. Z resolution is not correct 7 10"})");

  // A matching count is kept without a word.
  o.LayerCount = 10;
  EXPECT_EQ(o.UpdateLayerCount(), 10);
  EXPECT_EQ(log.lines.size(), 1u);

  // Other types take the computed count.
  o.Type = "stl";
  o.LayerCount = 7;
  EXPECT_EQ(o.UpdateLayerCount(), 10);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(OptionsPixels, ToPix) {
  Options o;
  o.XPixelSize = o.YPixelSize = 0.05;
  auto [x0, y0] = o.ToPix(0, 0);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  auto [x1, y1] = o.ToPix(1, 1);
  EXPECT_FLOAT_EQ(x1, 20);
  EXPECT_FLOAT_EQ(y1, -20);

  o.XOffset = 12.5f;
  o.YOffset = 300;
  auto [xa, ya] = o.ToPix(0, 0);
  EXPECT_EQ(xa, 12.5f);
  EXPECT_EQ(ya, 300);
  auto [xb, yb] = o.ToPix(2, 3);
  EXPECT_FLOAT_EQ(xb, 52.5f);
  EXPECT_FLOAT_EQ(yb, 240);
}

TEST(OptionsPixels, PlacementCentresBoxWithToPix) {
  Options o;
  o.XPixelSize = o.YPixelSize = 0.1;
  o.PWidth = 400;
  o.PHeight = 300;
  o.Boundary = Bounds(10, 20, 0, 10, 0, 1);
  std::tie(o.XOffset, o.YOffset) =
      o.Boundary->OffsetCalc3D(0, o.XPixelSize, o.YPixelSize, o.PHeight, o.PWidth, 0);
  auto [left, bottom] = o.ToPix(10, 0);
  auto [right, top] = o.ToPix(20, 10);
  EXPECT_FLOAT_EQ(left, 150);
  EXPECT_FLOAT_EQ(right, 250);
  EXPECT_FLOAT_EQ(top, 100);     // (PH - H) / 2
  EXPECT_FLOAT_EQ(bottom, 200);  // (PH + H) / 2
}

TEST(OptionsPixels, MMToPixTruncatesSinglePrecisionQuotient) {
  struct Case {
    float w, h;
    double xs, ys;
    int64_t px, py;
  };
  // 0.7 / 0.1 and 0.35 / 0.05 round up to 7 in single precision; their
  // double-precision quotients lie just below 7 and would truncate to 6.
  const Case cases[] = {
      {0.7f, 0.35f, 0.1, 0.05, 7, 7},
      {1.0f, 2.0f, 0.05, 0.05, 20, 40},
      {0.26f, 0.19f, 0.1, 0.1, 2, 1},
      {-0.25f, -0.05f, 0.1, 0.1, -2, 0},  // toward zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Options o;
    o.XPixelSize = c.xs;
    o.YPixelSize = c.ys;
    auto [px, py] = o.MMToPix(c.w, c.h);
    EXPECT_EQ(px, c.px);
    EXPECT_EQ(py, c.py);
  }
}

TEST(OptionsPixels, MMToPixWithoutPixelSizeIsDefined) {
  // An unverified record must not lead to undefined conversions.
  Options o;
  auto [px, py] = o.MMToPix(1, 0);
  EXPECT_EQ(px, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(py, std::numeric_limits<int64_t>::min());  // 0 / 0
}

TEST(OptionsFaulty, ConcurrentReportsAreAllKept) {
  Options o;
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&o, t] {
      for (int i = 0; i < kEach; ++i) o.AddFaulty(t * kEach + i);
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(o.IsFaulty);
  std::vector<int64_t> got = o.FaultyLayersSnapshot();
  ASSERT_EQ(got.size(), size_t{kThreads * kEach});
  // Each worker's reports stay in its own order.
  for (int t = 0; t < kThreads; ++t) {
    int64_t last = -1;
    for (int64_t v : got) {
      if (v / kEach != t) continue;
      EXPECT_GT(v, last);
      last = v;
    }
  }
  std::sort(got.begin(), got.end());
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
}

TEST(OptionsFaulty, OrderOfCalls) {
  Options o;
  EXPECT_FALSE(o.IsFaulty);
  o.AddFaulty(9);
  o.AddFaulty(3);
  o.AddFaulty(9);
  EXPECT_TRUE(o.IsFaulty);
  EXPECT_EQ(o.FaultyLayers, (std::vector<int64_t>{9, 3, 9}));
}

// Until the worker is seen waiting (or, wrongly, through), nothing else
// happens: the state after that point is what the test looks at.
void AwaitWaitingOr(const Options& o, const std::atomic<bool>& through) {
  while (o.WaitPolls.load() == 0 && !through.load()) std::this_thread::yield();
}

TEST(OptionsFlags, PauseHoldsWorkersUntilResume) {
  Options o;
  o.PauseEnforce();  // not paused: returns at once
  EXPECT_EQ(o.WaitPolls.load(), 0u) << "no wait without a pause";
  o.Pause();
  EXPECT_EQ(o.PauseKey.load(), 1);
  std::atomic<bool> passed{false};
  std::atomic<bool> resumed{false};
  bool resumedWhenPassed = false;
  std::thread worker([&] {
    o.PauseEnforce();
    resumedWhenPassed = resumed.load();
    passed = true;
  });
  AwaitWaitingOr(o, passed);
  EXPECT_FALSE(passed.load()) << "a paused worker went on";
  resumed = true;
  o.Resume();
  EXPECT_EQ(o.PauseKey.load(), 0);
  worker.join();
  EXPECT_TRUE(passed.load());
  EXPECT_TRUE(resumedWhenPassed) << "the worker went on before the resume";
}

TEST(OptionsFlags, StopReleasesPausedWorker) {
  Options o;
  o.Pause();
  std::atomic<bool> passed{false};
  std::thread worker([&] {
    o.PauseEnforce();
    passed = true;
  });
  AwaitWaitingOr(o, passed);
  EXPECT_FALSE(passed.load());
  o.Kill();  // nothing is running, so Kill returns at once
  worker.join();
  EXPECT_TRUE(passed.load());
  EXPECT_TRUE(o.IsKilled());
}

TEST(OptionsFlags, KillWaitsForLayerLoopToStop) {
  Options o;
  o.Running = true;
  std::atomic<bool> returned{false};
  bool runningWhenReturned = true;
  std::thread stopper([&] {
    o.Kill();
    runningWhenReturned = o.Running.load();
    returned = true;
  });
  AwaitWaitingOr(o, returned);
  EXPECT_TRUE(o.IsKilled());  // the request is visible while Kill waits
  EXPECT_FALSE(returned.load()) << "Kill returned while the layer loop ran";
  o.Running = false;  // the layer loop notices and ends
  stopper.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(runningWhenReturned);
}

}  // namespace
}  // namespace zorv::format
