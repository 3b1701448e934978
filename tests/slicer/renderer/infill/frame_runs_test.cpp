#include "slicer/renderer/infill/frame_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/test_frames.h"

namespace zorv::infill {
namespace {

using test::kBlack;
using test::kWhite;
using test::TestFrame;

// The grey bytes of an RGBA test frame (its red bytes).
std::vector<uint8_t> Grey(const TestFrame& f) {
  std::vector<uint8_t> g(static_cast<size_t>(f.w * f.h));
  for (size_t i = 0; i < g.size(); ++i) g[i] = f.pix[i * 4];
  return g;
}

struct Case {
  const char* name;
  int bpp;
  format::RGBA fill, blank;
  bool part;  // only a drawn part given, the rest blank
};

class FrameRunsCases : public ::testing::TestWithParam<Case> {};

// What a row reader was shown: its Begin and every row, copied.
struct SeenRows final : img::RowReader {
  int64_t width = -1, height = -1;
  img::PixelRect part;
  int bpp = 0;
  std::vector<int64_t> ys;
  std::vector<std::vector<uint8_t>> rows;
  void Begin(int64_t w, int64_t h, img::PixelRect p, int bytesPerPixel) override {
    width = w, height = h, part = p, bpp = bytesPerPixel;
    ys.clear(), rows.clear();
  }
  void Row(int64_t y, const uint8_t* row) override {
    ys.push_back(y);
    rows.emplace_back(row, row + width * bpp);
  }
};

// Expanded into a buffer that held another frame, the runs give back every
// pixel, edges and specks included; the solid spans are the pixels the solid
// test passes, one by one.
TEST_P(FrameRunsCases, GiveBackEveryPixelAndTheSolidOnes) {
  const Case c = GetParam();
  std::mt19937 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    const int64_t w = 1 + static_cast<int64_t>(rng() % 300), h = 1 + static_cast<int64_t>(rng() % 40);
    TestFrame f = test::RandomFrame(static_cast<uint32_t>(rng()), w, h, c.fill, c.blank);
    img::PixelRect drawn{0, 0, w, h};
    if (c.part) {
      drawn = {static_cast<int64_t>(rng() % static_cast<uint64_t>(w)),
               static_cast<int64_t>(rng() % static_cast<uint64_t>(h)), w, h};
      drawn.X1 = drawn.X0 + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(w - drawn.X0));
      drawn.Y1 = drawn.Y0 + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(h - drawn.Y0));
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
          if (x < drawn.X0 || x >= drawn.X1 || y < drawn.Y0 || y >= drawn.Y1) f.Set(x, y, c.blank);
    }
    const std::vector<uint8_t> bytes = c.bpp == 1 ? Grey(f) : f.pix;
    img::RGBAView view(bytes, w, h);
    view.BytesPerPixel = c.bpp;
    view.Drawn = drawn;
    view.Blank = {c.blank.R, c.blank.G, c.blank.B};
    SeenRows seen;
    const FrameRuns runs = FrameRuns::Of(view, &seen);
    EXPECT_EQ(runs.BytesPerPixel(), c.bpp);

    // The reader saw the drawn part's rows, in order, as they are.
    EXPECT_EQ(seen.width, w);
    EXPECT_EQ(seen.height, h);
    EXPECT_EQ(seen.bpp, c.bpp);
    EXPECT_TRUE(seen.part.X0 == drawn.X0 && seen.part.Y0 == drawn.Y0 && seen.part.X1 == drawn.X1 &&
                seen.part.Y1 == drawn.Y1);
    ASSERT_EQ(seen.ys.size(), static_cast<size_t>(drawn.Y1 - drawn.Y0));
    for (size_t i = 0; i < seen.ys.size(); ++i) {
      const int64_t y = drawn.Y0 + static_cast<int64_t>(i);
      ASSERT_EQ(seen.ys[i], y);
      const size_t stride = static_cast<size_t>(w * c.bpp);
      ASSERT_TRUE(std::equal(seen.rows[i].begin(), seen.rows[i].end(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride)))
          << "row " << y;
    }

    // A buffer that held some other frame everywhere.
    std::vector<uint8_t> out(bytes.size());
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    runs.Expand(out, {0, 0, w, h});
    ASSERT_EQ(out, bytes) << "trial " << trial;

    // Undone, with the solid pixels scribbled over as a hollowing would,
    // the buffer is blank all over; expanded again into it with nothing
    // dirty, the frame comes back.
    {
      std::vector<uint8_t> blank(bytes.size());
      const size_t bpp = static_cast<size_t>(c.bpp);
      for (size_t i = 0; i < blank.size(); i += bpp) {
        const uint8_t px[4] = {c.blank.R, c.blank.G, c.blank.B, 255};
        std::copy_n(px, bpp, blank.begin() + static_cast<std::ptrdiff_t>(i));
      }
      const dimming::Solid isSolid = dimming::Solid::Of(c.fill, c.blank);
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
          if (isSolid(f.At(x, y))) out[static_cast<size_t>(y * w + x) * bpp] ^= 0x5A;
      runs.Unexpand(out);
      ASSERT_EQ(out, blank) << "trial " << trial;
      runs.Expand(out, {});
      ASSERT_EQ(out, bytes) << "trial " << trial;
    }

    const dimming::Solid solid = dimming::Solid::Of(c.fill, c.blank);
    const SpanRows spans = runs.Solid(solid);
    ASSERT_EQ(spans.Rows(), h);
    for (int64_t y = 0; y < h; ++y) {
      std::vector<bool> want(static_cast<size_t>(w)), got(static_cast<size_t>(w));
      for (int64_t x = 0; x < w; ++x) want[static_cast<size_t>(x)] = solid(f.At(x, y));
      for (const Span& s : spans.Row(y))
        for (uint32_t x = s.x0; x < s.x1; ++x) got[x] = true;
      ASSERT_EQ(got, want) << "trial " << trial << " row " << y;
    }

    // Written out and read back, the same frame.
    std::vector<uint8_t> saved;
    runs.AppendTo(saved);
    std::span<const uint8_t> in(saved);
    FrameRuns back;
    ASSERT_TRUE(back.ReadFrom(in));
    EXPECT_TRUE(in.empty());
    std::vector<uint8_t> again(bytes.size(), 0);
    back.Expand(again, {0, 0, w, h});
    EXPECT_EQ(again, bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameRunsCases,
    ::testing::Values(Case{"grey", 1, kWhite, kBlack, false},
                      Case{"greyPart", 1, {200, 200, 200, 255}, {30, 30, 30, 255}, true},
                      Case{"rgba", 4, kWhite, kBlack, false},
                      Case{"colourPart", 4, {255, 40, 0, 255}, {0, 40, 0, 255}, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Only what the buffer's last frame drew (dirty) is cleared: the rest of it
// is trusted to be blank already, and left alone.
TEST(FrameRuns, ClearsOnlyWhatTheLastFrameDrew) {
  TestFrame f(40, 10, kBlack);
  f.Rect(5, 2, 15, 6, kWhite);
  img::RGBAView view(f.pix, f.w, f.h);
  view.Drawn = {3, 1, 18, 8};
  const FrameRuns runs = FrameRuns::Of(view);
  TestFrame buffer(40, 10, kBlack);
  buffer.Rect(20, 0, 30, 10, kWhite);   // the last frame's part
  buffer.Set(39, 9, {1, 2, 3, 4});      // outside it: left as it is
  runs.Expand(buffer.pix, {20, 0, 30, 10});
  TestFrame want = f;
  want.Set(39, 9, {1, 2, 3, 4});
  EXPECT_EQ(buffer.pix, want.pix);
}

TEST(FrameRuns, LongRunsAndLongEdgesKeepTheirPixels) {
  // A row of 100,000 pixels: one run longer than a piece's byte can count,
  // and one stretch of single pixels longer than 128.
  const int64_t w = 100000;
  std::vector<uint8_t> row(static_cast<size_t>(w), 7);
  for (int64_t x = 500; x < 900; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
  img::RGBAView view(row, w, 1);
  view.BytesPerPixel = 1;
  const FrameRuns runs = FrameRuns::Of(view);
  std::vector<uint8_t> out(row.size(), 0);
  runs.Expand(out, {0, 0, w, 1});
  EXPECT_EQ(out, row);
  EXPECT_LT(runs.Bytes(), 1000u);
}

TEST(FrameRuns, BytesThatAreNotAFrameAreRefused) {
  TestFrame f = test::RandomFrame(3, 50, 20, kWhite, kBlack);
  const FrameRuns runs = FrameRuns::Of(img::RGBAView(f.pix, f.w, f.h));
  std::vector<uint8_t> saved;
  runs.AppendTo(saved);
  for (size_t cut : {size_t{0}, size_t{10}, saved.size() / 2, saved.size() - 1}) {
    std::span<const uint8_t> in(saved.data(), cut);
    FrameRuns back;
    EXPECT_FALSE(back.ReadFrom(in)) << "cut at " << cut;
  }
  // A piece that claims more pixels than its row has.
  std::vector<uint8_t> bad = saved;
  const size_t firstPiece = 8 * 8 + 8;  // after the header and the byte count
  bad[firstPiece] = 0xFE;
  std::span<const uint8_t> in(bad);
  FrameRuns back;
  EXPECT_FALSE(back.ReadFrom(in));
}

}  // namespace
}  // namespace zorv::infill
