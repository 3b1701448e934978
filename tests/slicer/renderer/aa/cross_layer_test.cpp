#include "slicer/renderer/aa/cross_layer.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zorv::aa {
namespace {

using namespace std::chrono_literals;

constexpr format::RGBA kWhite{255, 255, 255, 255};
constexpr format::RGBA kBlack{0, 0, 0, 255};

// A black frame with white pixels where solid(x, y) says.
template <typename F>
img::Frame Draw(int64_t w, int64_t h, F solid) {
  img::Frame f = img::Frame::Allocate(w, h);
  auto b = f.bytes();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t v = solid(x, y) ? 255 : 0;
      uint8_t* p = &b[static_cast<size_t>((y * w + x) * 4)];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return f;
}

uint8_t Red(const img::Frame& f, int64_t x, int64_t y) {
  return f.bytes()[static_cast<size_t>((y * f.width_px() + x) * 4)];
}

std::vector<int> Row(const img::Frame& f, int64_t y, int64_t x0, int64_t x1) {
  std::vector<int> out;
  for (int64_t x = x0; x <= x1; ++x) out.push_back(Red(f, x, y));
  return out;
}

std::vector<int> Column(const img::Frame& f, int64_t x, int64_t y0, int64_t y1) {
  std::vector<int> out;
  for (int64_t y = y0; y <= y1; ++y) out.push_back(Red(f, x, y));
  return out;
}

const dimming::Solid kSolid = dimming::Solid::Of(kWhite, kBlack);

// Compares `here` against `above` as the record does and returns the frame.
img::Frame Compared(img::Frame here, const img::Frame& above) {
  const SolidMap h = SolidMap::Of(here.bytes(), here.width_px(), here.height_px(), kSolid, here.Drawn);
  const SolidMap a = SolidMap::Of(above.bytes(), above.width_px(), above.height_px(), kSolid, above.Drawn);
  Compare(here.bytes(), h, a, RampStart(255));
  return here;
}

// A map of the drawn part only equals the map of the whole frame, whatever
// the part (word-aligned or not), when nothing solid lies outside it.
// A job of white solids on black on frames of w x h pixels.
void WhiteOnBlack(format::Options& o, int64_t w, int64_t h) {
  o.PWidth = w;
  o.PHeight = h;
  o.FillColor = kWhite;
  o.BlankColor = kBlack;
}

TEST(SolidMap, DrawnPartGivesTheSameAsTheWholeFrame) {
  for (int k = 0; k < 30; ++k) {
    const int64_t x0 = (k * 13) % 150, y0 = (k * 7) % 40, s = 3 + (k * 17) % 60;
    img::Frame f = Draw(200, 64, [&](int64_t x, int64_t y) {
      return x >= x0 && x < x0 + s && y >= y0 && y < y0 + s && (x * y) % 5 != 1;
    });
    const SolidMap whole = SolidMap::Of(f.bytes(), 200, 64, kSolid, f.Drawn);
    const SolidMap part = SolidMap::Of(f.bytes(), 200, 64, kSolid,
                                       {x0, y0, std::min<int64_t>(x0 + s, 200), std::min<int64_t>(y0 + s, 64)});
    EXPECT_EQ(whole.bits, part.bits) << k;
  }
}

// Maps read from the parts drawn give the ramps of maps read from whole
// frames, and a map made in the memory of an earlier one (a larger part,
// another place) holds only its own bits: islands that move from frame to
// frame, with parts that touch the frame's edges.
TEST(Compare, PartsDrawnGiveTheRampsOfWholeFrames) {
  const int64_t w = 150, h = 70;
  const img::PixelRect whole{0, 0, w, h};
  // Island k, grown by `grow` pixels: the layer above reaches past this
  // one's edges on every side (or, for the next island, lies elsewhere).
  auto island = [&](int k, int64_t grow) {
    const int64_t cx = (k * 37) % w, cy = (k * 23) % h, r = 5 + k % 23 + grow;
    const img::PixelRect part{std::max<int64_t>(cx - r, 0), std::max<int64_t>(cy - r, 0),
                              std::min<int64_t>(cx + r + 1, w), std::min<int64_t>(cy + r + 1, h)};
    img::Frame f = Draw(w, h, [&](int64_t x, int64_t y) {
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && (x + 2 * y) % 9 != 0;
    });
    f.Drawn = part;
    return f;
  };
  SolidMap spare = SolidMap::Of(Draw(w, h, [](int64_t, int64_t) { return true; }).bytes(), w, h,
                                kSolid, whole);
  for (int k = 0; k < 80; ++k) {
    SCOPED_TRACE(k);
    const int n = k / 2;
    img::Frame here = island(n, 0), reference = island(n, 0);
    const img::Frame above = k % 2 ? island(n + 1, 0) : island(n, 3);
    const SolidMap hw = SolidMap::Of(reference.bytes(), w, h, kSolid, whole);
    const SolidMap aw = SolidMap::Of(above.bytes(), w, h, kSolid, whole);
    Compare(reference.bytes(), hw, aw, RampStart(255));

    SolidMap hp = SolidMap::Of(here.bytes(), w, h, kSolid, here.Drawn, 4, std::move(spare));
    const SolidMap ap = SolidMap::Of(above.bytes(), w, h, kSolid, above.Drawn);
    EXPECT_EQ(hp.bits, hw.bits);
    Compare(here.bytes(), hp, ap, RampStart(255));
    EXPECT_TRUE(std::equal(here.bytes().begin(), here.bytes().end(), reference.bytes().begin()));
    spare = std::move(hp);
  }
}

// On grey frames (one byte a pixel) the maps and the ramps are those of the
// RGBA frames: random islands on 67 x 41 frames, each against another.
TEST(Compare, GreyFramesGetTheRampsOfRGBAFrames) {
  auto grey = [](const img::Frame& f) {
    img::Frame g = img::Frame::Allocate(f.width_px(), f.height_px(), 1);
    for (size_t i = 0; i < g.bytes().size(); ++i) g.bytes()[i] = f.bytes()[4 * i];
    return g;
  };
  for (int k = 0; k < 30; ++k) {
    const int64_t w = 67, h = 41;
    auto blob = [&](int seed) {
      return [=](int64_t x, int64_t y) {
        const int64_t cx = (seed * 29) % w, cy = (seed * 13) % h, r = 4 + seed % 17;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r || (x * 7 + y * seed) % 31 == 0;
      };
    };
    const img::Frame above = Draw(w, h, blob(k + 1));
    const img::Frame here = Compared(Draw(w, h, blob(k)), above);

    img::Frame g = grey(Draw(w, h, blob(k)));
    const img::Frame ga = grey(above);
    const SolidMap hm = SolidMap::Of(g.bytes(), w, h, kSolid, g.Drawn, 1);
    const SolidMap am = SolidMap::Of(ga.bytes(), w, h, kSolid, ga.Drawn, 1);
    const SolidMap rgbaMap = SolidMap::Of(above.bytes(), w, h, kSolid, above.Drawn);
    EXPECT_EQ(am.bits, rgbaMap.bits) << k;
    Compare(g.bytes(), hm, am, RampStart(255), 1);
    int64_t wrong = 0;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) wrong += g.bytes()[size_t(y * w + x)] != Red(here, x, y);
    }
    EXPECT_EQ(wrong, 0) << k;
  }
}

TEST(RampStart, FiveSixthsOfTheFill) {
  EXPECT_EQ(RampStart(255), 210);
  EXPECT_EQ(RampStart(120), 100);
  EXPECT_EQ(RampStart(0), 0);
}

// One row of a 12 x 5 frame: this layer solid on columns 0..4, the layer
// above 3 pixels further (columns 5..7). The ramp starts at the first run
// pixel and ends on the pixel that closed the run.
TEST(Compare, RowRunToTheRightOfTheEdge) {
  const auto here = Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 4; });
  const auto above = Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 7; });
  const img::Frame out = Compared(Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 4; }), above);
  (void)here;
  EXPECT_EQ(Row(out, 2, 3, 9), (std::vector<int>{255, 255, 210, 140, 92, 60, 0}));
  // Rows above and below are untouched; alpha is never changed.
  EXPECT_EQ(Row(out, 1, 0, 11), std::vector<int>(12, 0));
  EXPECT_EQ(out.bytes()[(2 * 12 + 5) * 4 + 3], 255);
}

// Mirrored: this layer's solid pixel on the right of the run. The ramp
// starts on that solid pixel, which stays at full value.
TEST(Compare, RowRunToTheLeftOfTheEdge) {
  auto solid = [](int64_t x, int64_t y) { return y == 2 && x >= 7; };
  const auto above = Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x >= 4; });
  const img::Frame out = Compared(Draw(12, 5, solid), above);
  EXPECT_EQ(Row(out, 2, 3, 8), (std::vector<int>{0, 60, 92, 140, 255, 255}));
}

// Runs of 2 along a row are too short; down a column, 2 are enough.
TEST(Compare, ShortRunsAlongRowsAndColumns) {
  const auto rowAbove = Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 6; });
  const img::Frame rowOut = Compared(Draw(12, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 4; }), rowAbove);
  EXPECT_EQ(Row(rowOut, 2, 5, 7), (std::vector<int>{0, 0, 0}));

  // Column 3 of a 7 x 9 frame: solid rows 0..3 here, rows 0..5 above: a run
  // of 2 (rows 4, 5) ended by row 6.
  auto colHere = [](int64_t x, int64_t y) { return x == 3 && y <= 3; };
  const auto colAbove = Draw(7, 9, [](int64_t x, int64_t y) { return x == 3 && y <= 5; });
  const img::Frame colOut = Compared(Draw(7, 9, colHere), colAbove);
  EXPECT_EQ(Column(colOut, 3, 3, 7), (std::vector<int>{255, 210, 140, 92, 0}));
}

// A long run gets at most four ramp values; further pixels stay blank.
TEST(Compare, LongRunGetsFourValues) {
  const auto above = Draw(20, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 14; });
  const img::Frame out = Compared(Draw(20, 5, [](int64_t x, int64_t y) { return y == 2 && x <= 2; }), above);
  EXPECT_EQ(Row(out, 2, 2, 16), (std::vector<int>{255, 210, 140, 92, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The outermost rows and columns are not scanned, and a run still open
// where the walk ends gets nothing.
TEST(Compare, EdgesOfTheFrameAreLeftAlone) {
  const auto above = Draw(12, 5, [](int64_t x, int64_t y) { return (y == 0 || y == 2) && x <= 11; });
  const img::Frame out = Compared(Draw(12, 5, [](int64_t x, int64_t y) { return (y == 0 || y == 2) && x <= 2; }), above);
  EXPECT_EQ(Row(out, 0, 3, 11), std::vector<int>(9, 0));  // outermost row
  EXPECT_EQ(Row(out, 2, 3, 11), std::vector<int>(9, 0));  // run open to the last column
}

// A slope of three layers, each reaching 3 pixels further than the one below
// (10 x 8 frames, every inner row alike), smoothed by the record with each
// layer on its own worker, the top one first. By hand: the bottom layer
// ramps over columns 4..7 (210, 140, 92, 60), the middle one over 7..10; the
// top layer is never changed.
TEST(AntiAlias, ThreeLayerSlopeOnWorkers) {
  test::Job o;
  WhiteOnBlack(o, 16, 8);
  AntiAlias record(o, 3);
  std::vector<img::Frame> frames;
  for (int64_t l = 0; l < 3; ++l) {
    frames.push_back(Draw(16, 8, [l](int64_t x, int64_t) { return x <= 3 + 3 * l; }));
  }
  std::vector<std::thread> workers;
  for (int64_t l = 3; l >= 1; --l) {
    workers.emplace_back([&record, &frames, l] { record.Apply(l, frames[static_cast<size_t>(l - 1)]); });
  }
  for (auto& w : workers) w.join();
  for (int64_t y = 1; y <= 6; ++y) {
    EXPECT_EQ(Row(frames[0], y, 3, 8), (std::vector<int>{255, 210, 140, 92, 60, 0})) << y;
    EXPECT_EQ(Row(frames[1], y, 6, 11), (std::vector<int>{255, 210, 140, 92, 60, 0})) << y;
    EXPECT_EQ(Row(frames[2], y, 9, 12), (std::vector<int>{255, 0, 0, 0})) << y;
  }
  EXPECT_EQ(Row(frames[0], 0, 4, 7), std::vector<int>(4, 0));
  EXPECT_EQ(record.Held(), 0u) << "every solid map is freed once both its layers are done";
}

// Apply on its own thread, with a limit: a hang fails the test instead of
// stopping the suite.
std::future<void> ApplyAsync(AntiAlias& r, int64_t layer, img::Frame& f) {
  return std::async(std::launch::async, [&r, layer, &f] { r.Apply(layer, f); });
}

TEST(AntiAlias, WaitsForTheLayerAboveAndNothingElse) {
  test::Job o;
  WhiteOnBlack(o, 8, 8);
  AntiAlias record(o, 3);
  auto f1 = Draw(8, 8, [](int64_t x, int64_t) { return x < 2; });
  auto f2 = Draw(8, 8, [](int64_t x, int64_t) { return x < 2; });
  auto f3 = Draw(8, 8, [](int64_t x, int64_t) { return x < 2; });
  auto top = ApplyAsync(record, 3, f3);
  ASSERT_EQ(top.wait_for(30s), std::future_status::ready) << "the top layer waits for nobody";
  auto bottom = ApplyAsync(record, 1, f1);
  EXPECT_EQ(bottom.wait_for(100ms), std::future_status::timeout) << "layer 2 has not come yet";
  auto middle = ApplyAsync(record, 2, f2);
  ASSERT_EQ(middle.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(bottom.wait_for(30s), std::future_status::ready);
}

// No wait without a way out: a failed layer above, a stop request, layers
// below the first one drawn, a layer outside the job.
TEST(AntiAlias, EveryWaitHasAWayOut) {
  test::Job o;
  WhiteOnBlack(o, 8, 8);
  {
    AntiAlias record(o, 3);
    auto f1 = Draw(8, 8, [](int64_t x, int64_t) { return x < 2; });
    auto waiting = ApplyAsync(record, 1, f1);
    record.Release(2);  // layer 2 failed
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(Row(f1, 3, 0, 7), (std::vector<int>{255, 255, 0, 0, 0, 0, 0, 0})) << "no ramps";
  }
  {
    AntiAlias record(o, 3);
    auto f1 = Draw(8, 8, [](int64_t, int64_t) { return false; });
    auto waiting = ApplyAsync(record, 1, f1);
    o.State.Kill();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "a stop releases the wait";
    o.KillKey = false;
  }
  {
    o.StartLayer = 3;
    AntiAlias record(o, 4);
    auto f3 = Draw(8, 8, [](int64_t, int64_t) { return false; });
    auto f4 = Draw(8, 8, [](int64_t, int64_t) { return false; });
    auto lowest = ApplyAsync(record, 3, f3);
    auto top = ApplyAsync(record, 4, f4);
    ASSERT_EQ(lowest.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(top.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(record.Held(), 0u);
    o.StartLayer = 0;
  }
  {
    AntiAlias record(o, 2);
    auto f = Draw(8, 8, [](int64_t, int64_t) { return false; });
    auto beyond = ApplyAsync(record, 3, f);
    ASSERT_EQ(beyond.wait_for(30s), std::future_status::ready);
    auto other = Draw(4, 4, [](int64_t, int64_t) { return false; });
    auto waiting = ApplyAsync(record, 1, f);
    auto wrongSize = ApplyAsync(record, 2, other);  // cannot be compared: released
    ASSERT_EQ(wrongSize.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  }
}

// Ramps reach up to 4 pixels past a frame's own solid pixels, beyond the
// margin the drawer leaves around its contours: the frame's drawn part grows
// with them, so nothing lit ever lies outside it.
TEST(AntiAlias, DrawnPartCoversTheRamps) {
  test::Job o;
  WhiteOnBlack(o, 48, 32);
  AntiAlias record(o, 2);
  img::Frame here = Draw(48, 32, [](int64_t x, int64_t y) { return x >= 20 && x < 30 && y >= 10 && y < 20; });
  here.Drawn = {18, 8, 33, 23};  // the block's bounds and the drawer's 2-pixel margin
  img::Frame above = Draw(48, 32, [](int64_t x, int64_t y) { return x >= 5 && x < 45 && y >= 3 && y < 28; });
  record.Apply(2, above);
  record.Apply(1, here);
  ASSERT_EQ(Row(here, 15, 16, 20), (std::vector<int>{0, 60, 92, 140, 255})) << "ramp to the left";
  ASSERT_EQ(Row(here, 15, 29, 34), (std::vector<int>{255, 210, 140, 92, 60, 0})) << "ramp to the right";
  for (int64_t y = 0; y < 32; ++y) {
    for (int64_t x = 0; x < 48; ++x) {
      const bool inside = x >= here.Drawn.X0 && x < here.Drawn.X1 && y >= here.Drawn.Y0 && y < here.Drawn.Y1;
      if (!inside) {
        ASSERT_EQ(Red(here, x, y), 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::aa
