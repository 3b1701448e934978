#pragma once

// Small RGBA frames for the tests of the frame corrections: built from
// rectangles and discs, or at random from blobs, and summed per channel.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::test {

inline constexpr format::RGBA kWhite{255, 255, 255, 255};
inline constexpr format::RGBA kBlack{0, 0, 0, 255};

struct TestFrame {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> pix;

  TestFrame(int64_t width, int64_t height, format::RGBA background = kBlack)
      : w(width), h(height), pix(static_cast<size_t>(width * height) * 4) {
    Rect(0, 0, width, height, background);
  }

  uint8_t* At(int64_t x, int64_t y) { return pix.data() + (y * w + x) * 4; }
  const uint8_t* At(int64_t x, int64_t y) const { return pix.data() + (y * w + x) * 4; }
  format::RGBA Get(int64_t x, int64_t y) const {
    const uint8_t* p = At(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int64_t x, int64_t y, format::RGBA c) {
    uint8_t* p = At(x, y);
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
  }
  // Pixels [x0, x1) x [y0, y1), clipped to the frame.
  void Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, format::RGBA c) {
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, h); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, w); ++x) Set(x, y, c);
  }
  void Disc(double cx, double cy, double r, format::RGBA c) {
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Set(x, y, c);
  }
  // Sum of one channel (0 R, 1 G, 2 B, 3 A) over the frame.
  int64_t Sum(int channel) const {
    int64_t s = 0;
    for (size_t i = static_cast<size_t>(channel); i < pix.size(); i += 4) s += pix[i];
    return s;
  }
  // Number of pixels with exactly this colour (all four bytes).
  int64_t Count(format::RGBA c) const {
    int64_t n = 0;
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) n += Get(x, y) == c;
    return n;
  }
};

// A frame of solid blobs (rectangles and discs, some touching the border),
// holes, a few anti-aliasing greys and scattered specks, for comparing a
// fast correction with a plain reading of its rule.
inline TestFrame RandomFrame(uint32_t seed, int64_t w, int64_t h, format::RGBA fill,
                             format::RGBA blank) {
  std::mt19937 rng(seed);
  auto uni = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  TestFrame f(w, h, blank);
  const int blobs = static_cast<int>(uni(2, 7));
  for (int i = 0; i < blobs; ++i) {
    if (uni(0, 1) == 0) {
      const int64_t x0 = uni(-5, w - 1), y0 = uni(-5, h - 1);
      f.Rect(x0, y0, x0 + uni(1, w), y0 + uni(1, h), fill);
    } else {
      f.Disc(static_cast<double>(uni(0, w)), static_cast<double>(uni(0, h)),
             static_cast<double>(uni(2, std::max<int64_t>(3, std::min(w, h) / 2))), fill);
    }
  }
  const int holes = static_cast<int>(uni(0, 3));
  for (int i = 0; i < holes; ++i) {
    const int64_t x0 = uni(0, w - 1), y0 = uni(0, h - 1);
    f.Rect(x0, y0, x0 + uni(1, 6), y0 + uni(1, 6), blank);
  }
  const int specks = static_cast<int>(uni(0, (w * h) / 60));
  for (int i = 0; i < specks; ++i) {
    const auto v = static_cast<uint8_t>(uni(0, 255));
    const int kind = static_cast<int>(uni(0, 2));
    f.Set(uni(0, w - 1), uni(0, h - 1), kind == 0 ? blank : kind == 1 ? fill : format::RGBA{v, v, v, 255});
  }
  return f;
}

// The frame as grey bytes, one a pixel: its R channel (for frames whose
// pixels are all grey).
inline std::vector<uint8_t> GreyBytes(const TestFrame& f) {
  std::vector<uint8_t> g(static_cast<size_t>(f.w * f.h));
  for (size_t i = 0; i < g.size(); ++i) g[i] = f.pix[i * 4];
  return g;
}

// The smallest rectangle {x0, y0, x1, y1} outside which every pixel has the
// blank's R, G and B; all zero when there is none.
struct Bounds {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline Bounds DrawnBounds(const TestFrame& f, format::RGBA blank) {
  Bounds b{f.w, f.h, 0, 0};
  for (int64_t y = 0; y < f.h; ++y)
    for (int64_t x = 0; x < f.w; ++x) {
      const format::RGBA c = f.Get(x, y);
      if (c.R == blank.R && c.G == blank.G && c.B == blank.B) continue;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
    }
  return b.x0 < b.x1 ? b : Bounds{};
}

}  // namespace zorv::test
