#include "slicer/renderer/infill/layer_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::infill {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

constexpr int64_t kW = 80, kH = 40;

LayerShape Shape() { return {kW, kH, 2, dimming::Solid::Of(kWhite, kBlack)}; }

TestFrame Layer(int64_t n) { return test::RandomFrame(static_cast<uint32_t>(100 + n), kW, kH, kWhite, kBlack); }

img::RGBAView View(const TestFrame& f) {
  img::RGBAView v(f.pix, f.w, f.h);
  v.Blank = {0, 0, 0};
  return v;
}

// What a record holds, made plain: the frame's pixels, its solid and deep
// pixels.
struct Plain {
  std::vector<uint8_t> pixels;
  int64_t solid = 0;
  std::vector<Span> deep;
  bool operator==(const Plain&) const = default;
};

Plain PlainOf(const LayerRecord& r) {
  Plain p;
  p.pixels.assign(kW * kH * 4, 0);
  r.frame.Expand(p.pixels, {0, 0, kW, kH});
  p.solid = r.frame.Solid(Shape().solid).Pixels();
  for (int64_t y = 0; y < r.deep.Rows(); ++y)
    for (const Span& s : r.deep.Row(y)) p.deep.push_back({s.x0 + static_cast<uint32_t>(y) * 1000, s.x1});
  return p;
}

TEST(LayerStore, TakesFramesOnlyWhileOpen) {
  LayerStore store;
  const TestFrame f = Layer(1);
  EXPECT_FALSE(store.Hand(1, View(f)));  // not open yet: the worker writes it
  store.Open(Shape(), 0);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_TRUE(store.Hand(1, View(f)));
  EXPECT_TRUE(store.Has(1));
  EXPECT_EQ(store.Layers(), std::vector<int64_t>{1});
  store.Close();
  EXPECT_FALSE(store.Hand(2, View(Layer(2))));
  EXPECT_FALSE(store.Has(2));

  // What was handed in is the frame, read with the store's shape.
  auto [record, err] = store.Take(1);
  ASSERT_FALSE(err);
  ASSERT_TRUE(record);
  EXPECT_EQ(PlainOf(*record), PlainOf(Capture(View(f), Shape())));
  EXPECT_EQ(record->frame.Solid(Shape().solid).Pixels(), f.Count(kWhite));
  size_t deep = 0;
  for (int64_t y = 0; y < record->deep.Rows(); ++y)
    for (const Span& s : record->deep.Row(y)) deep += s.x1 - s.x0;
  EXPECT_EQ(deep, dimming::DimmablePos(f.pix, kW, kH, 2, Shape().solid).size());
  EXPECT_FALSE(store.Has(1));
  auto [none, noErr] = store.Take(1);
  EXPECT_FALSE(none);
  EXPECT_FALSE(noErr);
}

// Beyond its budget the store writes the records needed last to its
// temporary file and reads them back unchanged; what stays in memory keeps
// to the budget (give or take the record coming in).
TEST(LayerStore, KeepsToItsBudgetAndReadsBackWhatItWroteOut) {
  for (size_t budget : {size_t{1}, size_t{20000}, size_t{0}}) {
    SCOPED_TRACE(budget);
    LayerStore store;
    store.Open(Shape(), budget);
    std::vector<Plain> want;
    size_t largest = 0;
    for (int64_t n = 1; n <= 12; ++n) {
      const TestFrame f = Layer(n);
      want.push_back(PlainOf(Capture(View(f), Shape())));
      largest = std::max(largest, Capture(View(f), Shape()).Bytes());
      // Handed in out of order, as workers finish.
      ASSERT_TRUE(store.Hand(n % 2 == 0 ? n - 1 : n + 1, View(f)));
    }
    if (budget == 0) {
      EXPECT_EQ(store.Spilled(), 0u);
    } else {
      EXPECT_GT(store.Spilled(), 0u);
      EXPECT_LE(store.PeakBytes(), std::max(budget, largest) + largest);
    }
    for (int64_t n = 1; n <= 12; ++n) {
      auto [record, err] = store.Take(n % 2 == 0 ? n - 1 : n + 1);
      ASSERT_FALSE(err) << err.message();
      ASSERT_TRUE(record);
      EXPECT_EQ(PlainOf(*record), want[static_cast<size_t>(n - 1)]) << "layer " << n;
    }
    EXPECT_EQ(store.MemoryBytes(), 0u);
  }
}

TEST(LayerStore, AWaitEndsWhenAFrameComesIn) {
  LayerStore store;
  store.Open(Shape(), 0);
  const TestFrame f = Layer(3);
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    store.Hand(3, View(f));
  });
  // Ends at once when the frame comes, not an hour later.
  EXPECT_TRUE(store.WaitFor(3, std::chrono::hours(1)));
  worker.join();
  EXPECT_FALSE(store.WaitFor(4, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace zorv::infill
