#include "slicer/renderer/memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::renderer {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

void Size(format::Options& o, int64_t w, int64_t h) {
  o.PWidth = w;
  o.PHeight = h;
}

// The count fills the budget and no more: the frames fit, one more would
// not, and never fewer than two.
TEST(MemoryBudget, FramesFillTheBudget) {
  struct Case {
    const char* name;
    int64_t w, h;
    double barrel;
    int64_t copies;
    uint8_t aa3d;
    bool mask;
  };
  const Case cases[] = {
      {"4K", 3840, 2160, 0, 1, 0, false},
      {"8K", 7680, 4320, 0, 1, 0, false},
      {"12K", 11520, 5120, 0, 1, 0, false},
      {"12K lens", 11520, 5120, 0.5, 1, 0, false},
      {"4K lens, copies, cross-layer, mask", 3840, 2160, 0.5, 3, 1, true},
      {"16384 square", 16384, 16384, 0, 1, 0, false},
      {"tiny", 10, 10, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    format::Options o;
    Size(o, c.w, c.h);
    o.BarrelFactor = c.barrel;
    o.MC.Count = c.copies;
    o.AntiAlias3D = c.aa3d;
    if (c.mask) {
      o.Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(static_cast<size_t>(c.w * c.h * 4), 255), c.w, c.h);
    }
    const FrameMemory m = FrameMemoryOf(o);
    // White-on-black frames are grey, one byte a pixel, under a lens or a
    // grey mask too; copies need RGBA ones.
    const bool grey = c.copies < 2;
    EXPECT_EQ(layer::GreyFrames(o), grey) << c.name;
    EXPECT_GE(m.PerFrame, c.w * c.h * (grey ? 1 : 4)) << c.name;
    for (int64_t mb : {1, 100, 600, 1000, 5000, 100000}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(mb) + " MiB");
      const int64_t frames = static_cast<int64_t>(FramesForBudget(o, mb));
      EXPECT_GE(frames, 2);
      if (frames > 2) {
        EXPECT_LE(m.Fixed + frames * m.PerFrame, mb * kMiB);
      }
      EXPECT_GT(m.Fixed + (frames + 1) * m.PerFrame, mb * kMiB);
    }
    // The default holds the frames the workers use at once; more only where
    // they take less than its least, 160 MiB. The least a job runs with is
    // within it.
    for (size_t processors : {1, 2, 3, 8, 64}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(processors) + " processors");
      const int64_t budget = DefaultMemoryMB(o, processors);
      EXPECT_GE(budget, MinimumMemoryMB(o));
      EXPECT_GE(budget, 160);
      EXPECT_GE(FramesForBudget(o, budget), FramesWorkersUse(processors));
      if (budget > 160) {
        EXPECT_EQ(FramesForBudget(o, budget), FramesWorkersUse(processors));
      }
    }
    EXPECT_EQ(DefaultMemoryMB(o), DefaultMemoryMB(o, std::thread::hardware_concurrency()));
  }
}

// Half the workers hold a frame at once, never fewer than two frames.
TEST(MemoryBudget, FramesFollowTheProcessors) {
  const std::pair<size_t, size_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 3},
                                             {8, 5}, {16, 9}, {64, 33}};
  for (const auto& [processors, frames] : cases) {
    EXPECT_EQ(FramesWorkersUse(processors), frames) << processors << " processors";
  }
}

// What the defaults come to on printers' frame sizes.
TEST(MemoryBudget, DefaultsForKnownFrameSizes) {
  format::Options o;
  o.FillColor = {255, 255, 255, 255};
  o.BlankColor = {0, 0, 0, 255};
  // Grey 4K frames are 8 MB: the least default, 160 MiB, holds six.
  Size(o, 3840, 2160);
  EXPECT_EQ(DefaultMemoryMB(o, 2), 160);
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 2)), 6u);
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 8)), 6u);
  // Grey 12K frames are 59 MB: two on 2 processors, five on 8, both far
  // below the 600 MiB that held eight.
  Size(o, 11520, 5120);
  EXPECT_LT(DefaultMemoryMB(o, 2), 250);
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 2)), 2u);
  EXPECT_LT(DefaultMemoryMB(o, 8), 420);
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 8)), 5u);
  // RGBA ones (a coloured fill) are 236 MB: two on 2 processors.
  o.FillColor = {255, 0, 0, 255};
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 2)), 2u);
  EXPECT_GT(DefaultMemoryMB(o, 2), 2 * 236);
  Size(o, 16384, 16384);
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 2)), 2u);
  EXPECT_GT(DefaultMemoryMB(o, 2), 2048) << "two 1 GiB frames";
  o.FillColor = {255, 255, 255, 255};
  EXPECT_EQ(FramesForBudget(o, DefaultMemoryMB(o, 2)), 2u);
  EXPECT_GT(DefaultMemoryMB(o, 2), 512) << "two 256 MiB grey frames";
}

// A pulling lens rewrites each frame where it lies: the job keeps its
// table (a small part of a frame) and each frame in flight a row and the
// frame's bits beside it, so it runs as many frames at once as the plain
// job. A pushing lens writes each frame into a second one and keeps a
// double for each distance from the centre.
TEST(MemoryBudget, ALensHoldsWhatItsCorrectionKeeps) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{3840, 2160}, {11520, 5120}}) {
    SCOPED_TRACE(w);
    format::Options plain, pull, push, offCentre;
    const auto lens = [&](format::Options& o, double f, int64_t cx, int64_t cy) {
      o.BarrelFactor = f;
      o.BarrelX = cx;
      o.BarrelY = cy;
    };
    for (format::Options* o : {&plain, &pull, &push, &offCentre}) Size(*o, w, h);
    lens(pull, 0.1, w / 2, h / 2);
    lens(push, -0.1, w / 2, h / 2);
    lens(offCentre, 0.1, 0, -h);
    const FrameMemory p = FrameMemoryOf(plain);
    const int64_t frame = w * h;  // white on black: grey frames
    ASSERT_TRUE(layer::GreyFrames(pull));
    for (const format::Options* o : {&pull, &offCentre}) {
      const FrameMemory m = FrameMemoryOf(*o);
      const auto held = distortion::Table::MemoryFor(w, h, o->BarrelX, o->BarrelY,
                                                     o->BarrelFactor, 1);
      EXPECT_EQ(m.Fixed, p.Fixed + held.table);
      EXPECT_EQ(m.PerFrame, p.PerFrame + held.perCall);
      EXPECT_GT(held.table, 0);
      EXPECT_LT(held.table, frame / 4);
      EXPECT_GT(held.perCall, w);
      EXPECT_LT(held.perCall, frame / 8);
    }
    for (int64_t mb : {200, 400, 600}) {
      EXPECT_EQ(FramesForBudget(pull, mb), FramesForBudget(plain, mb)) << mb << " MiB";
    }
    const FrameMemory m = FrameMemoryOf(push);
    EXPECT_EQ(m.PerFrame, p.PerFrame + frame);
    EXPECT_EQ(m.Fixed, p.Fixed + 8 * (w / 2 + 1) * (h / 2 + 1));
    EXPECT_LT(FramesForBudget(push, 600), FramesForBudget(plain, 600));
  }
}

TEST(MemoryBudget, HugeBudgetsDoNotOverflow) {
  format::Options o;
  Size(o, 3840, 2160);
  EXPECT_GT(FramesForBudget(o, std::numeric_limits<int64_t>::max()), 1000u);
}

}  // namespace
}  // namespace zorv::renderer

namespace zorv::renderer {
namespace {

// A hatched job holds its waiting layers beside its frames (at least
// 16 MiB, half a frame's bytes for large frames), and its frames are the plain
// job's: the same number in flight for the same budget less that share.
TEST(MemoryBudget, HatchingHoldsItsWaitingLayersBesideTheFrames) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{3840, 2160}, {11520, 5120}}) {
    SCOPED_TRACE(w);
    format::Options plain, hatched;
    Size(plain, w, h);
    Size(hatched, w, h);
    hatched.Hatching = 1;
    const int64_t frame = w * h * (layer::GreyFrames(hatched) ? 1 : 4);
    EXPECT_EQ(HatchingWindowBytes(plain), 0);
    EXPECT_EQ(HatchingWindowBytes(hatched), std::max<int64_t>(16 * kMiB, frame / 2));
    EXPECT_EQ(FrameMemoryOf(hatched).PerFrame, FrameMemoryOf(plain).PerFrame);
    EXPECT_EQ(FrameMemoryOf(hatched).Fixed, FrameMemoryOf(plain).Fixed + HatchingWindowBytes(hatched));
    const int64_t budget = 600;
    const FrameMemory m = FrameMemoryOf(hatched);
    EXPECT_EQ(FramesForBudget(hatched, budget),
              static_cast<size_t>(std::max<int64_t>(2, (budget * kMiB - m.Fixed) / m.PerFrame)));
    // A budget that just holds six of the plain job's frames holds fewer of
    // the hatched job's.
    const FrameMemory p = FrameMemoryOf(plain);
    const int64_t six = (p.Fixed + 6 * p.PerFrame + kMiB - 1) / kMiB;
    EXPECT_EQ(FramesForBudget(plain, six), 6u);
    EXPECT_LT(FramesForBudget(hatched, six), FramesForBudget(plain, six));
    hatched.ExportType = 1;  // a package has no frames to hollow
    EXPECT_EQ(HatchingWindowBytes(hatched), 0);
  }
}

}  // namespace
}  // namespace zorv::renderer
