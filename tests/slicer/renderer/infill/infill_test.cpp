#include "slicer/renderer/infill/infill.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "log_capture.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::infill {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

constexpr int64_t kW = 60, kH = 50;
constexpr auto kSafety = std::chrono::seconds(60);  // a run that hangs fails, it does not block

// The solid block every layer of these jobs holds.
TestFrame Block() {
  TestFrame f(kW, kH, kBlack);
  f.Rect(10, 10, 50, 40, kWhite);
  return f;
}

// Pixels of the block at least the outer wall (3) deep: 13 .. 46 across,
// 13 .. 36 down.
constexpr int64_t kDeep = 34 * 24;

class Hatching : public ::testing::Test {
 protected:
  Settings Job(uint8_t type = 2) const {
    Settings s;
    s.folder = dir_.Path().string();
    s.width_px = kW;
    s.height_px = kH;
    s.type = type;
    s.outer_wall_px = 3;
    s.line_width_px = 2;
    s.gap_px = 20;
    s.top_cap = 3;
    s.bottom_cap = 3;
    s.fill = kWhite;
    s.blank = kBlack;
    return s;
  }

  void Write(int64_t layer, const TestFrame& f) const {
    auto [size, err] = img::SaveToPngFile(dir_ / std::to_string(layer), img::RGBAView{f.pix, f.w, f.h});
    ASSERT_FALSE(err) << err.message();
  }

  TestFrame Read(int64_t layer) const {
    auto [picture, err] = img::LoadPix(dir_ / (std::to_string(layer) + ".png"));
    EXPECT_FALSE(err) << err.message();
    TestFrame f(picture.Width, picture.Height);
    f.pix = picture.Pix;
    return f;
  }

  // Runs the hatching on its own thread, as the job does, and waits for it
  // to end (with a safety limit).
  void RunToEnd(const Settings& s, Infill& control) {
    auto done = std::async(std::launch::async, [&] { Process(s, control, link_); });
    ASSERT_EQ(done.wait_for(kSafety), std::future_status::ready) << "the run did not end";
  }

  std::set<int64_t> Faulty() const {
    std::lock_guard lock(mu_);
    return faulty_;
  }

  img::testing::TempDir dir_;
  test::LogCapture log_;
  mutable std::mutex mu_;
  std::set<int64_t> faulty_;
  std::atomic<bool> stop_{false};
  JobLink link_{[this] { return stop_.load(); },
                [this](int64_t layer) {
                  std::lock_guard lock(mu_);
                  faulty_.insert(layer);
                },
                nullptr};
};

TEST_F(Hatching, SolidBlockKeepsItsCapsAndIsHollowedBetween) {
  for (int64_t i = 1; i <= 20; ++i) Write(i, Block());
  Infill control;
  control.FinalLayers = 20;
  RunToEnd(Job(), control);

  for (int64_t i = 1; i <= 20; ++i) {
    const TestFrame f = Read(i);
    const bool cap = i <= 3 || i >= 18;
    EXPECT_EQ(f.Count(kWhite), cap ? 40 * 30 : 40 * 30 - kDeep) << "layer " << i;
    if (!cap) {
      EXPECT_EQ(f.Get(30, 25), kBlack) << "layer " << i;
      EXPECT_EQ(f.Get(12, 25), kWhite) << "layer " << i;  // the outer wall stays
      EXPECT_EQ(f.Get(13, 25), kBlack) << "layer " << i;
    }
  }
  EXPECT_TRUE(Faulty().empty());
  EXPECT_EQ(balance::Global().Pending(), 0);
  EXPECT_TRUE(log_.Has("Infill", "Notice", "Hatching layer 4"));
  EXPECT_FALSE(log_.Has("Hatching layer 3"));
  EXPECT_FALSE(log_.Has("Hatching layer 18"));
}

TEST_F(Hatching, FramesThatArriveWhileItRunsAreHollowedAlike) {
  Infill control;
  const Settings s = Job();
  auto run = std::async(std::launch::async, [&] { Process(s, control, link_); });
  for (int64_t i = 1; i <= 12; ++i) {
    Write(i, Block());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // drawers take their time
  }
  control.FinalLayers = 12;  // the layer count is final only now
  ASSERT_EQ(run.wait_for(kSafety), std::future_status::ready);
  for (int64_t i = 1; i <= 12; ++i) {
    const bool cap = i <= 3 || i >= 10;
    EXPECT_EQ(Read(i).Count(kWhite), cap ? 40 * 30 : 40 * 30 - kDeep) << "layer " << i;
  }
  EXPECT_TRUE(Faulty().empty());
}

TEST_F(Hatching, StopEndsTheWaitForAFrameThatWillNotCome) {
  Write(1, Block());
  {
    Infill control;
    auto run = std::async(std::launch::async, [&] { Process(Job(), control, link_); });
    control.Kill = true;
    EXPECT_EQ(run.wait_for(kSafety), std::future_status::ready);
  }
  {
    Infill control;
    auto run = std::async(std::launch::async, [&] { Process(Job(), control, link_); });
    stop_ = true;  // the job's own stop request
    EXPECT_EQ(run.wait_for(kSafety), std::future_status::ready);
  }
  EXPECT_TRUE(Faulty().empty());
  EXPECT_EQ(balance::Global().Pending(), 0);
}

TEST_F(Hatching, UnreadableOrMissingFrameKeepsWhatTheDrawerLeftAndIsFaulty) {
  for (int64_t i = 1; i <= 12; ++i) {
    if (i == 9 || i == 11) continue;  // its drawer failed; another size
    Write(i, Block());
  }
  const std::string garbage = "not a picture";
  { std::ofstream(dir_ / "7.png") << garbage; }
  // A picture larger than the job's frames is never decoded.
  TestFrame wide(kW * 2, kH, kWhite);
  Write(11, wide);
  Infill control;
  control.FinalLayers = 12;
  RunToEnd(Job(), control);

  EXPECT_EQ(Faulty(), (std::set<int64_t>{7, 9, 11}));
  EXPECT_EQ(Read(11).w, kW * 2);
  std::ifstream in(dir_ / "7.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "9.png"));
  EXPECT_TRUE(log_.Has("Infill", "Error", "Layer frame could not be read 7"));
  EXPECT_TRUE(log_.Has("Infill", "Error", "Layer frame could not be read 9"));
  // The others are hollowed as usual.
  EXPECT_EQ(Read(5).Count(kWhite), 40 * 30 - kDeep);
}

TEST_F(Hatching, CapsGetTheMaskAndTheLensToo) {
  for (int64_t i = 1; i <= 8; ++i) Write(i, Block());
  const std::vector<uint8_t> mask(kW * kH * 4, 128);
  auto [table, err] = distortion::Table::Calc(kW, kH, kW / 2, kH / 2, 0.3);
  const auto lens = table;  // lambdas below capture it
  ASSERT_TRUE(lens);
  Settings s = Job();
  s.mask = mask;
  s.lens = lens;
  Infill control;
  control.FinalLayers = 8;
  RunToEnd(s, control);

  // A cap: the block, halved by the mask, then through the lens; between the
  // caps the same after hollowing.
  auto corrected = [&](TestFrame f) {
    for (size_t i = 0; i < f.pix.size(); i += 4)
      for (int c = 0; c < 3; ++c) f.pix[i + c] = static_cast<uint8_t>(f.pix[i + c] * 128 / 255);
    EXPECT_FALSE(lens->ApplyFix(f.pix, kW, kH));
    return f;
  };
  const TestFrame cap = corrected(Block());
  TestFrame hollow = Block();
  hollow.Rect(13, 13, 47, 37, kBlack);
  hollow = corrected(hollow);
  for (int64_t i : {1, 2, 3, 6, 7, 8}) EXPECT_EQ(Read(i).pix, cap.pix) << "layer " << i;
  for (int64_t i : {4, 5}) EXPECT_EQ(Read(i).pix, hollow.pix) << "layer " << i;
  EXPECT_TRUE(Faulty().empty());
}

TEST_F(Hatching, LayersBelowTheStartAreNotWaitedFor) {
  for (int64_t i = 5; i <= 10; ++i) Write(i, Block());
  Settings s = Job();
  s.start_layer = 5;
  s.bottom_cap = 0;
  s.top_cap = 0;
  Infill control;
  control.FinalLayers = 10;
  RunToEnd(s, control);
  for (int64_t i = 5; i <= 10; ++i) EXPECT_EQ(Read(i).Count(kWhite), 40 * 30 - kDeep) << i;
  EXPECT_TRUE(Faulty().empty());
}

TEST_F(Hatching, WarningsOnlyAboutWhatTheInfillUses) {
  struct Case {
    uint8_t type;
    int64_t gap, width;
    bool gapWarning, widthWarning;
  } cases[] = {
      {2, 0, 0, false, false},  // hollowing has no cells and no lines
      {1, 40, 0, false, true},  // lines of no width leave the part hollow
      {1, 10, 3, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " gap " << c.gap << " width " << c.width);
    log_.Clear();
    for (int64_t i = 1; i <= 2; ++i) Write(i, Block());
    Settings s = Job(c.type);
    s.gap_px = c.gap;
    s.line_width_px = c.width;
    Infill control;
    control.FinalLayers = 2;
    RunToEnd(s, control);
    EXPECT_EQ(log_.Has("Infill", "Warning", "Increase gap to 20 as minimum"), c.gapWarning);
    EXPECT_EQ(log_.Has("Infill", "Warning", "Honeycomb lines have no width"), c.widthWarning);
  }
}

TEST_F(Hatching, HoneycombAndTheSmallestGap) {
  for (int64_t i = 1; i <= 3; ++i) Write(i, Block());
  Settings s = Job(1);
  s.gap_px = 10;
  s.bottom_cap = 0;
  s.top_cap = 0;
  Infill control;
  control.FinalLayers = 3;
  RunToEnd(s, control);
  EXPECT_TRUE(log_.Has("Infill", "Warning", "Increase gap to 20 as minimum"));
  EXPECT_FALSE(log_.Has("Infill", "Warning", "Honeycomb lines have no width"));
  EXPECT_TRUE(log_.Has("Infill", "Warning", "Generating infill structure"));
  EXPECT_TRUE(log_.Has("Infill", "Warning", "Infill structure generated"));
  // Inside the hollow some pixels carry the honeycomb's lines, most are blank.
  const TestFrame f = Read(2);
  int64_t lines = 0, blank = 0;
  for (int64_t y = 13; y <= 36; ++y)
    for (int64_t x = 13; x <= 46; ++x) {
      lines += f.Get(x, y).R > 0;
      blank += f.Get(x, y).R == 0;
    }
  EXPECT_GT(lines, 0);
  EXPECT_GT(blank, lines);
}

TEST_F(Hatching, NothingToDoWithoutLayersOrWithAnUnknownType) {
  Infill none;
  none.FinalLayers = 0;
  RunToEnd(Job(), none);
  Infill other;
  RunToEnd(Job(7), other);  // returns at once, nothing waited for
  EXPECT_TRUE(log_.Has("Infill", "Warning", "Hatching type is not known, no hatching 7"));
  Infill off;
  RunToEnd(Job(0), off);
  EXPECT_TRUE(dir_.Entries().empty());
  EXPECT_TRUE(Faulty().empty());
}

}  // namespace
}  // namespace zorv::infill
