/*
 * Checks mask::Offset, which scales each colour byte of a frame by the matching mask byte as value
 * * mask / 255 rounded down and keeps the frame's alpha. One form pairs two byte buffers pixel by
 * pixel; another takes the frame's width, height and channel count (1 for grey, 4 for RGBA) with a
 * PixelRect part, and reads a grey frame's mask from the R byte. A third takes a format::LightMask
 * built from an RGBA picture, and OffsetRow does one row of it. The held-mask tests treat the
 * plain picture's result as the reference and require identical bytes.
 */
#include "slicer/renderer/mask/offset.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace zorv::mask {
namespace {

TEST(Offset, MultipliesColourByTheMaskAndKeepsAlpha) {
  std::vector<uint8_t> frame{255, 255, 255, 255, 255, 200, 10, 77};
  // The mask's fourth bytes (3 and 100) are not 255, which shows that mask alpha is never applied
  // to the frame.
  const std::vector<uint8_t> mask{128, 255, 0, 3, 100, 100, 100, 100};
  Offset(frame, mask);
  // 255 * 128 / 255 = 128; 255 * 0 = 0; 200 * 100 / 255 = 78.4 -> 78.
  EXPECT_EQ(frame, (std::vector<uint8_t>{128, 255, 0, 255, 100, 78, 3, 77}));
}

// All 65536 frame and mask value pairs, one per pixel; for example 254 * 254 / 255 is 253.003 and
// must give 253, and mask 255 leaves any value unchanged.
TEST(Offset, EveryPairOfValuesRoundsDown) {
  std::vector<uint8_t> frame, mask;
  for (int f = 0; f < 256; ++f)
    for (int m = 0; m < 256; ++m) {
      frame.insert(frame.end(), {uint8_t(f), uint8_t(f), uint8_t(f), uint8_t(f)});
      mask.insert(mask.end(), {uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m)});
    }
  Offset(frame, mask);
  for (int f = 0; f < 256; ++f)
    for (int m = 0; m < 256; ++m) {
      const size_t i = static_cast<size_t>(f * 256 + m) * 4;
      ASSERT_EQ(frame[i], f * m / 255) << f << " " << m;
      ASSERT_EQ(frame[i + 3], f) << "alpha";
    }
}

TEST(Offset, OnlyPixelsPresentInBothBuffers) {
  std::vector<uint8_t> frame(12, 200);
  // Five mask bytes hold one whole pixel and one extra byte; only the first frame pixel changes
  // and the partial pixel is ignored.
  Offset(frame, std::vector<uint8_t>(5, 0));  // one whole pixel of mask
  EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200, 200}));
  std::vector<uint8_t> small(4, 90);
  // A mask longer than the frame changes only the frame's single pixel, and an empty mask changes
  // nothing.
  Offset(small, std::vector<uint8_t>(40, 0));
  EXPECT_EQ(small, (std::vector<uint8_t>{0, 0, 0, 90}));
  std::vector<uint8_t> same(8, 90);
  Offset(same, {});
  EXPECT_EQ(same, std::vector<uint8_t>(8, 90));
}

// The frame-sized Offset over a part of the frame: only the part's pixels
// are multiplied, grey frames by the mask's R as their RGBA frames are, and
// black pixels (any alpha) stay as they are.
TEST(Offset, PartOfAFrameGreyOrRGBA) {
  // A fixed seed keeps the random frames and masks the same on every run.
  std::mt19937 rng(17);
  for (const int64_t w : {1, 7, 16, 33, 100}) {
    const int64_t h = 9;
    std::vector<uint8_t> mask(static_cast<size_t>(w * h * 4)), rgba(mask.size()), grey(mask.size() / 4);
    for (size_t i = 0; i < grey.size(); ++i) {
      const auto m = static_cast<uint8_t>(rng());
      mask[i * 4] = mask[i * 4 + 1] = mask[i * 4 + 2] = m;
      mask[i * 4 + 3] = static_cast<uint8_t>(rng());  // never looked at
      // Runs of black among lit pixels.
      const uint8_t v = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
      grey[i] = v;
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
      rgba[i * 4 + 3] = static_cast<uint8_t>(rng());
    }
    // The part is half-open, X0 to X1 and Y0 to Y1, here rows 2 to 6; with width 1, X0 is 0, so
    // the part spans the whole width.
    const img::PixelRect part{w / 3, 2, w, 7};
    std::vector<uint8_t> gotRGBA = rgba, gotGrey = grey;
    Offset(gotRGBA, w, h, 4, mask, part);
    Offset(gotGrey, w, h, 1, mask, part);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y * w + x);
        const bool inside = x >= part.X0 && x < part.X1 && y >= part.Y0 && y < part.Y1;
        // RGBA channels are all set to the grey value, so one expected value serves both frame
        // layouts.
        const int want = inside ? grey[i] * mask[i * 4] / 255 : grey[i];
        ASSERT_EQ(gotGrey[i], want) << w << ": " << x << ", " << y;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(gotRGBA[i * 4 + c], want) << w << ": " << x << ", " << y;
        ASSERT_EQ(gotRGBA[i * 4 + 3], rgba[i * 4 + 3]) << "alpha";
      }
    }
  }
}

TEST(Offset, FrameSizedMaskOfTooFewBytesChangesNothing) {
  std::vector<uint8_t> frame(6 * 4, 200);
  const std::vector<uint8_t> mask(5 * 4, 0);
  // A 3 x 2 frame needs 6 mask pixels but only 5 are given, so neither the grey nor the RGBA call
  // touches the frame.
  Offset(frame, 3, 2, 1, mask, {0, 0, 3, 2});
  EXPECT_EQ(frame, std::vector<uint8_t>(6 * 4, 200));
  Offset(frame, 3, 2, 4, mask, {0, 0, 3, 2});
  EXPECT_EQ(frame, std::vector<uint8_t>(6 * 4, 200));
}

// The job's mask as it holds it (runs, bytes or RGBA) multiplies a frame as
// its RGBA picture does: grey and RGBA frames, whole or part, frames with
// long runs of black and lit stretches that start and end anywhere.
TEST(Offset, HeldMaskGivesWhatItsPictureGives) {
  std::mt19937 rng(29);
  const int64_t h = 6;
  struct Kind {
    const char* name;
    // The generators give slowly changing values, alternating 50-pixel stretches of 0 and 255, and
    // random bytes; coloured additionally randomises G so the mask is not grey.
    std::function<uint8_t(int64_t x, int64_t y)> grey;  // the mask's value at x, y
    bool coloured;
  };
  const Kind kinds[] = {
      {"smooth (runs)", [](int64_t x, int64_t y) { return static_cast<uint8_t>(200 + (x / 37 + y) % 56); }, false},
      {"full light and dark runs", [](int64_t x, int64_t) { return static_cast<uint8_t>(x / 50 % 2 ? 255 : 0); }, false},
      {"noise (bytes)", [&](int64_t, int64_t) { return static_cast<uint8_t>(rng()); }, false},
      {"coloured", [&](int64_t, int64_t) { return static_cast<uint8_t>(rng()); }, true},
  };
  for (const int64_t w : {1, 15, 64, 130, 400}) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", width " + std::to_string(w));
      std::vector<uint8_t> picture(static_cast<size_t>(w * h * 4));
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          uint8_t* p = &picture[static_cast<size_t>((y * w + x) * 4)];
          p[0] = p[1] = p[2] = k.grey(x, y);
          p[3] = 255;
          if (k.coloured) p[1] = static_cast<uint8_t>(rng());
        }
      }
      const format::LightMask held = format::LightMask::FromRGBA(picture, w, h);
      // Grey() must report true exactly when every pixel has equal R, G and B.
      ASSERT_EQ(held.Grey(), !k.coloured);
      std::vector<uint8_t> grey(static_cast<size_t>(w * h)), rgba(grey.size() * 4);
      for (size_t i = 0; i < grey.size(); ++i) {
        // Stretches of black, some longer than 64 pixels, among lit pixels.
        const bool dark = (i / 70) % 3 == 1 || rng() % 4 == 0;
        grey[i] = dark ? 0 : static_cast<uint8_t>(rng());
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
        rgba[i * 4 + 3] = static_cast<uint8_t>(rng());
      }
      // The whole frame and an inner part; for width 1 both cover the single column, since w / 3
      // and w / 5 are 0.
      for (const img::PixelRect part : {img::PixelRect{0, 0, w, h}, img::PixelRect{w / 3, 1, w - w / 5, 5}}) {
        std::vector<uint8_t> wantRGBA = rgba, gotRGBA = rgba;
        Offset(wantRGBA, w, h, 4, picture, part);
        Offset(gotRGBA, w, h, 4, held, part);
        EXPECT_EQ(gotRGBA, wantRGBA);
        if (k.coloured) continue;  // grey frames are drawn only under a grey mask
        std::vector<uint8_t> wantGrey = grey, gotGrey = grey, byRow = grey;
        Offset(wantGrey, w, h, 1, picture, part);
        Offset(gotGrey, w, h, 1, held, part);
        EXPECT_EQ(gotGrey, wantGrey);
        for (int64_t y = part.Y0; y < part.Y1; ++y) {
          // Applying the held mask one row at a time over the part must give the same bytes as the
          // whole-frame call.
          OffsetRow(byRow.data() + y * w, y, part.X0, part.X1, 1, held);
        }
        EXPECT_EQ(byRow, wantGrey);
      }
    }
  }
}

TEST(Offset, HeldMaskOfAnotherSizeChangesNothing) {
  // A 5 x 1 mask against a 3 x 2 frame differs in both size and pixel count, so both frame layouts
  // stay unchanged.
  const format::LightMask mask = format::LightMask::FromRGBA(std::vector<uint8_t>(5 * 4, 0), 5, 1);
  std::vector<uint8_t> frame(6 * 4, 200);
  Offset(frame, 3, 2, 1, mask, {0, 0, 3, 2});
  Offset(frame, 3, 2, 4, mask, {0, 0, 3, 2});
  EXPECT_EQ(frame, std::vector<uint8_t>(6 * 4, 200));
}

}  // namespace
}  // namespace zorv::mask
