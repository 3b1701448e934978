#include "slicer/renderer/infill/infill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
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
#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/infill/hatching_layer.h"
#include "slicer/renderer/infill/pattern.h"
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
  const auto mask =
      format::LightMask::FromRGBA(std::vector<uint8_t>(kW * kH * 4, 128), kW, kH);
  auto [table, err] = distortion::Table::Calc(kW, kH, kW / 2, kH / 2, 0.3);
  const auto lens = table;  // lambdas below capture it
  ASSERT_TRUE(lens);
  Settings s = Job();
  s.mask = &mask;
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


// --- The run against the rule read frame by frame ---

// A stack of layers: blocks and discs that each stand for a range of
// layers, so that the solid goes on above and below for some pixels and not
// for others, with anti-aliasing greys at their edges and specks.
std::vector<TestFrame> Stack(uint32_t seed, int64_t w, int64_t h, int64_t layers, format::RGBA fill,
                             format::RGBA blank) {
  std::mt19937 rng(seed);
  auto uni = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  struct Part {
    int64_t from, to, x0, y0, x1, y1;
    bool disc;
  };
  // One block stands through every layer, so even the widest caps leave
  // something to hollow.
  std::vector<Part> parts{{1, layers, w / 4, h / 4, w - w / 4, h - h / 4, false}};
  for (int i = 0; i < 6; ++i) {
    const int64_t from = uni(1, layers), to = uni(from, layers);
    const int64_t x0 = uni(-3, w - 10), y0 = uni(-3, h - 10);
    parts.push_back({from, to, x0, y0, x0 + uni(8, w), y0 + uni(8, h), uni(0, 2) == 0});
  }
  const format::RGBA edge{static_cast<uint8_t>((fill.R + blank.R) / 2),
                          static_cast<uint8_t>((fill.G + blank.G) / 2),
                          static_cast<uint8_t>((fill.B + blank.B) / 2), 255};
  std::vector<TestFrame> stack;
  for (int64_t n = 1; n <= layers; ++n) {
    TestFrame f(w, h, blank);
    for (const Part& p : parts) {
      if (n < p.from || n > p.to) continue;
      if (p.disc) {
        const double r = static_cast<double>(std::min(p.x1 - p.x0, p.y1 - p.y0)) / 2;
        f.Disc((p.x0 + p.x1) / 2.0, (p.y0 + p.y1) / 2.0, r + 1, edge);
        f.Disc((p.x0 + p.x1) / 2.0, (p.y0 + p.y1) / 2.0, r, fill);
      } else {
        f.Rect(p.x0 - 1, p.y0, p.x1 + 1, p.y1, edge);
        f.Rect(p.x0, p.y0, p.x1, p.y1, fill);
      }
    }
    // A speck that comes and goes breaks a column's run.
    f.Set(uni(0, w - 1), uni(0, h - 1), blank);
    f.Set(uni(0, w - 1), uni(0, h - 1), edge);
    stack.push_back(std::move(f));
  }
  return stack;
}

// The rule, layer by layer: for every pixel, how many layers in a row it has
// been solid below and above (hatching_layer's counters), the layer hollowed
// in place between the caps, the caps as drawn.
std::vector<TestFrame> Hollowed(std::vector<TestFrame> frames, const Settings& s) {
  const auto n = static_cast<int64_t>(frames.size());
  const auto bottom = static_cast<uint8_t>(s.bottom_cap), top = static_cast<uint8_t>(s.top_cap);
  const dimming::Solid solid = dimming::Solid::Of(s.fill, s.blank);
  const std::vector<uint8_t> pattern =
      Pattern(s.type, s.width_px, s.height_px, s.fill, s.line_width_px, std::max<int64_t>(s.gap_px, 20), s.blank);
  Counters below(s.width_px, s.height_px, bottom), above(s.width_px, s.height_px, top);
  const LayerShape shape{s.width_px, s.height_px, s.outer_wall_px, solid};
  const std::vector<TestFrame> drawn = frames;
  int64_t aboveNext = 2;
  for (int64_t i = 1; i <= n; ++i) {
    const bool isBottom = i <= bottom;
    if (!isBottom && top > 0) {
      for (; aboveNext <= std::min(i + top, n); ++aboveNext) {
        above.Add(drawn[static_cast<size_t>(aboveNext - 1)].pix, solid);
      }
    }
    const bool isTop = top > 0 && i + top > n;
    std::vector<uint8_t>& pix = frames[static_cast<size_t>(i - 1)].pix;
    if (!isBottom && !isTop) {
      hatchingLayer(below, above, pix, pattern, shape);
    } else {
      below.Add(pix, solid);
    }
  }
  return frames;
}

struct StackCase {
  const char* name;
  uint8_t type;
  int64_t bottom, top;
  format::RGBA fill, blank;
  bool handed;   // handed over by the workers (else written as files first)
  int bpp;       // of the frames handed over
  int64_t layers;
  size_t window;  // the store's budget (0: none)
};

class HatchingStacks : public Hatching, public ::testing::WithParamInterface<StackCase> {};

// Whatever way the frames come (files, handed-over grey or colour frames),
// whatever the caps and however little memory the waiting layers get, every
// frame comes out as the rule makes it, and the cured area reported for it
// is the area its file cures.
TEST_P(HatchingStacks, EveryFrameIsWhatTheRuleMakesIt) {
  const StackCase c = GetParam();
  const int64_t w = 48, h = 40;
  Settings s = Job(c.type);
  s.width_px = w;
  s.height_px = h;
  s.outer_wall_px = 2;
  s.line_width_px = 2;
  s.gap_px = 20;
  s.bottom_cap = c.bottom;
  s.top_cap = c.top;
  s.fill = c.fill;
  s.blank = c.blank;
  s.bytes_per_pixel = c.handed ? c.bpp : 4;
  s.window_bytes = c.window;
  const std::vector<TestFrame> stack = Stack(29, w, h, c.layers, c.fill, c.blank);
  const std::vector<TestFrame> want = Hollowed(stack, s);

  std::mutex mu;
  std::map<int64_t, double> cured;
  link_.Cured = [&](int64_t layer, double pixels, const img::RGBAView& frame) {
    EXPECT_EQ(frame.Width, w);
    std::lock_guard lock(mu);
    cured[layer] = pixels;
  };
  Infill control;
  if (!c.handed) {
    for (int64_t i = 1; i <= c.layers; ++i) Write(i, stack[static_cast<size_t>(i - 1)]);
    control.FinalLayers = c.layers;
    RunToEnd(s, control);
  } else {
    auto run = std::async(std::launch::async, [&] { Process(s, control, link_); });
    while (!control.Frames.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Workers finish in no particular order.
    std::vector<int64_t> order;
    for (int64_t i = 1; i <= c.layers; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int64_t i : order) {
      const TestFrame& f = stack[static_cast<size_t>(i - 1)];
      std::vector<uint8_t> bytes = f.pix;
      if (c.bpp == 1) {
        bytes.resize(static_cast<size_t>(w * h));
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = f.pix[k * 4];
      }
      img::RGBAView view(bytes, w, h);
      view.BytesPerPixel = c.bpp;
      view.Blank = {c.blank.R, c.blank.G, c.blank.B};
      ASSERT_TRUE(control.Frames.Hand(i, view));
    }
    control.FinalLayers = c.layers;
    ASSERT_EQ(run.wait_for(kSafety), std::future_status::ready);
  }

  img::CureMeter meter({c.fill.R, c.fill.G, c.fill.B}, {c.blank.R, c.blank.G, c.blank.B});
  int64_t hollowed = 0;
  for (int64_t i = 1; i <= c.layers; ++i) {
    const TestFrame got = Read(i);
    const TestFrame& expected = want[static_cast<size_t>(i - 1)];
    ASSERT_EQ(got.pix, expected.pix) << "layer " << i;
    hollowed += expected.pix != stack[static_cast<size_t>(i - 1)].pix;
    ASSERT_EQ(cured.count(i), 1u) << "layer " << i;
    EXPECT_DOUBLE_EQ(cured[i], meter.Measure(img::RGBAView(expected.pix, w, h))) << "layer " << i;
  }
  // The stacks are made so that the caps leave something to hollow.
  EXPECT_GT(hollowed, 0);
  EXPECT_TRUE(Faulty().empty());
  EXPECT_EQ(balance::Global().Pending(), 0);
  if (c.window == 1) {
    EXPECT_GT(control.Frames.Spilled(), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "1.png.tmp"));
}

constexpr format::RGBA kGreyFill{190, 190, 190, 255}, kGreyBlank{25, 25, 25, 255};
constexpr format::RGBA kRed{255, 60, 0, 255}, kGreen{0, 60, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Cases, HatchingStacks,
    ::testing::Values(
        StackCase{"NoCapsFiles", 2, 0, 0, kWhite, kBlack, false, 4, 12, 0},
        StackCase{"NoCapsHandedGrey", 1, 0, 0, kWhite, kBlack, true, 1, 12, 0},
        StackCase{"OneCapHandedGrey", 2, 1, 1, kGreyFill, kGreyBlank, true, 1, 16, 0},
        StackCase{"OneCapFilesColour", 1, 1, 1, kRed, kGreen, false, 4, 16, 0},
        StackCase{"FiveCapsFiles", 1, 5, 5, kWhite, kBlack, false, 4, 24, 0},
        StackCase{"FiveCapsHandedGrey", 1, 5, 5, kWhite, kBlack, true, 1, 24, 0},
        StackCase{"FiveCapsHandedColour", 2, 5, 5, kRed, kGreen, true, 4, 24, 0},
        StackCase{"FiveCapsSpilled", 1, 5, 5, kGreyFill, kGreyBlank, true, 1, 24, 1},
        StackCase{"UnevenCapsHanded", 2, 2, 6, kWhite, kBlack, true, 1, 24, 0},
        StackCase{"AllCaps255Handed", 1, 255, 255, kWhite, kBlack, true, 1, 530, 0},
        StackCase{"AllCaps255Spilled", 2, 255, 255, kWhite, kBlack, true, 1, 530, 20000}),
    [](const ::testing::TestParamInfo<StackCase>& i) { return i.param.name; });

// A stop ends the run soon: what it wrote by then is whole and as the rule
// makes it, nothing half written is left, and no slot stays taken.
TEST_F(Hatching, AStopMidwayLeavesOnlyWholeFramesAsTheRuleMakesThem) {
  const int64_t w = 48, h = 40, layers = 20;
  Settings s = Job(2);
  s.width_px = w;
  s.height_px = h;
  s.outer_wall_px = 2;
  s.bottom_cap = 2;
  s.top_cap = 2;
  s.bytes_per_pixel = 1;
  const std::vector<TestFrame> stack = Stack(41, w, h, layers, kWhite, kBlack);
  const std::vector<TestFrame> want = Hollowed(stack, s);
  Infill control;
  auto run = std::async(std::launch::async, [&] { Process(s, control, link_); });
  while (!control.Frames.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int64_t i = 1; i <= 10; ++i) {
    std::vector<uint8_t> grey(static_cast<size_t>(w * h));
    for (size_t k = 0; k < grey.size(); ++k) grey[k] = stack[static_cast<size_t>(i - 1)].pix[k * 4];
    img::RGBAView view(grey, w, h);
    view.BytesPerPixel = 1;
    ASSERT_TRUE(control.Frames.Hand(i, view));
  }
  // Layer 8 is written once layer 10 is in; then the job stops.
  while (!std::filesystem::exists(dir_ / "8.png")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop_ = true;
  ASSERT_EQ(run.wait_for(kSafety), std::future_status::ready);
  EXPECT_FALSE(control.Frames.IsOpen());  // workers write their own frames now
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    ASSERT_TRUE(name.ends_with(".png")) << name;
    const int64_t layer = std::stoll(name);
    EXPECT_LE(layer, 8);
    EXPECT_EQ(Read(layer).pix, want[static_cast<size_t>(layer - 1)].pix) << "layer " << layer;
  }
  EXPECT_EQ(balance::Global().Pending(), 0);
}


// Over a hollow that fills most of a wide frame, the honeycomb is the whole
// picture's, its borders and the cells inside alike, in grey and in colour,
// handed over or read back.
TEST_F(Hatching, AWideHollowShowsTheWholeHoneycomb) {
  struct Case {
    format::RGBA fill, blank;
    bool handed;
    int bpp;
    int64_t line, gap;
  } cases[] = {{kWhite, kBlack, true, 1, 3, 40},
               {{200, 200, 200, 255}, {20, 20, 20, 255}, false, 4, 2, 20},
               {{255, 60, 0, 255}, {0, 60, 0, 255}, true, 4, 5, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " gap " << c.gap << " bpp " << c.bpp);
    const int64_t w = 330, h = 260, layers = 3;
    Settings s = Job(1);
    s.width_px = w;
    s.height_px = h;
    s.outer_wall_px = 2;
    s.line_width_px = c.line;
    s.gap_px = c.gap;
    s.bottom_cap = 0;
    s.top_cap = 0;
    s.fill = c.fill;
    s.blank = c.blank;
    s.bytes_per_pixel = c.handed ? c.bpp : 4;
    std::vector<TestFrame> stack;
    for (int64_t i = 0; i < layers; ++i) {
      TestFrame f(w, h, c.blank);
      f.Rect(i, 1, w - 1, h - 1 - i, c.fill);
      stack.push_back(f);
    }
    const std::vector<TestFrame> want = Hollowed(stack, s);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove(entry);
    Infill control;
    auto run = std::async(std::launch::async, [&] { Process(s, control, link_); });
    if (!c.handed) {
      for (int64_t i = 1; i <= layers; ++i) Write(i, stack[static_cast<size_t>(i - 1)]);
    } else {
      while (!control.Frames.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int64_t i = 1; i <= layers; ++i) {
        std::vector<uint8_t> bytes = stack[static_cast<size_t>(i - 1)].pix;
        if (c.bpp == 1) {
          for (size_t k = 0; k < bytes.size() / 4; ++k) bytes[k] = bytes[k * 4];
          bytes.resize(bytes.size() / 4);
        }
        img::RGBAView view(bytes, w, h);
        view.BytesPerPixel = c.bpp;
        view.Blank = {c.blank.R, c.blank.G, c.blank.B};
        ASSERT_TRUE(control.Frames.Hand(i, view));
      }
    }
    control.FinalLayers = layers;
    ASSERT_EQ(run.wait_for(kSafety), std::future_status::ready);
    for (int64_t i = 1; i <= layers; ++i) {
      const TestFrame& expected = want[static_cast<size_t>(i - 1)];
      EXPECT_NE(expected.pix, stack[static_cast<size_t>(i - 1)].pix);  // hollowed
      ASSERT_EQ(Read(i).pix, expected.pix) << "layer " << i;
    }
  }
  EXPECT_TRUE(Faulty().empty());
}

}  // namespace
}  // namespace zorv::infill
