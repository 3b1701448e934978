#include "slicer/renderer/mask/offset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "slicer/renderer/img/read_ahead.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::mask {
namespace {

// frame * mask / 255, whole part, for products up to 255 * 255: exact
// without a division.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

#if defined(__SSE2__)
// Div255 of eight 16-bit products of a frame and a mask value each (at
// most 255 * 255).
inline __m128i Times255(__m128i fw, __m128i mw) {
  const __m128i x = _mm_mullo_epi16(fw, mw);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
#endif

using Bytes = uint8_t __attribute__((vector_size(16)));
using Words = uint16_t __attribute__((vector_size(32)));

}  // namespace

void Offset(std::span<uint8_t> frame, std::span<const uint8_t> mask) {
  const size_t n = std::min(frame.size(), mask.size()) / 4 * 4;
  uint8_t* f = frame.data();
  const uint8_t* m = mask.data();
  // Alpha (every fourth byte) is kept as it was.
  Bytes alpha{};
  for (int i = 3; i < 16; i += 4) alpha[i] = 0xFF;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes fv, mv;
    std::memcpy(&fv, f + i, 16);
    std::memcpy(&mv, m + i, 16);
    const Words x = __builtin_convertvector(fv, Words) * __builtin_convertvector(mv, Words);
    const Bytes q = __builtin_convertvector((x + 1 + (x >> 8)) >> 8, Bytes);
    const Bytes out = (q & ~alpha) | (fv & alpha);
    std::memcpy(f + i, &out, 16);
  }
  for (; i < n; i += 4) {
    for (size_t c = 0; c < 3; ++c) f[i + c] = static_cast<uint8_t>(Div255(uint32_t{f[i + c]} * m[i + c]));
  }
}

namespace {

// count RGBA pixels of a row; runs of black pixels (alpha apart) are
// skipped, as the mask leaves them black.
void OffsetRGBA(uint8_t* f, const uint8_t* m, size_t count) {
  constexpr size_t kBlock = 16;  // pixels
  uint32_t colour;
  const uint8_t rgb[4] = {0xFF, 0xFF, 0xFF, 0};
  std::memcpy(&colour, rgb, 4);
  for (size_t i = 0; i < count; i += kBlock) {
    const size_t n = std::min(kBlock, count - i);
    uint32_t lit = 0;
    for (size_t k = 0; k < n; ++k) {
      uint32_t px;
      std::memcpy(&px, f + (i + k) * 4, 4);
      lit |= px & colour;
    }
    if (lit == 0) continue;
    Offset(std::span<uint8_t>(f + i * 4, n * 4), std::span<const uint8_t>(m + i * 4, n * 4));
  }
}

// count grey pixels of a row, each times its mask pixel's R.
void OffsetGrey(uint8_t* f, const uint8_t* m, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i red = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    auto reds = [&](size_t at) {
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at)), red);
      const __m128i b =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at + 16)), red);
      return _mm_packs_epi32(a, b);  // eight 16-bit values
    };
    const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
    // Black stays black: most of a frame is, and its mask is not read.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(fv, zero)) == 0xFFFF) continue;
    const __m128i mlo = reds(i * 4), mhi = reds(i * 4 + 32);
    const __m128i lo = Times255(_mm_unpacklo_epi8(fv, zero), mlo);
    const __m128i hi = Times255(_mm_unpackhi_epi8(fv, zero), mhi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) f[i] = static_cast<uint8_t>(Div255(uint32_t{f[i]} * m[i * 4]));
}

}  // namespace

void Offset(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, int bytesPerPixel,
            std::span<const uint8_t> mask, img::PixelRect part) {
  if (width_px <= 0 || height_px <= 0) return;
  const auto w = static_cast<size_t>(width_px), h = static_cast<size_t>(height_px);
  const size_t bpp = bytesPerPixel == 1 ? 1 : 4;
  if (mask.size() / 4 / w < h || frame.size() / bpp / w < h) return;
  const img::PixelRect p = part.Within(width_px, height_px);
  if (p.Empty()) return;
  const auto x0 = static_cast<size_t>(p.X0), span = static_cast<size_t>(p.X1 - p.X0);
  for (auto y = static_cast<size_t>(p.Y0); y < static_cast<size_t>(p.Y1); ++y) {
    uint8_t* f = frame.data() + (y * w + x0) * bpp;
    const uint8_t* m = mask.data() + (y * w + x0) * 4;
    if (bpp == 1) {
      OffsetGrey(f, m, span);
    } else {
      OffsetRGBA(f, m, span);
    }
  }
}

namespace {

#if defined(__SSE2__)
// Whether the 64 bytes at p are all 0: most of a frame is black, and a
// black pixel stays black, so such a block is passed over whole.
inline bool Black64(const uint8_t* p) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// count grey pixels of a row, each times its one-byte mask value.
void OffsetGreyBytes(uint8_t* f, const uint8_t* m, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    if (i % 64 == 0 && i + 64 <= count && Black64(f + i)) {
      i += 48;
      continue;
    }
    const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
    // Black stays black: most of a frame is, and its mask is not read.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(fv, zero)) == 0xFFFF) continue;
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const __m128i lo = Times255(_mm_unpacklo_epi8(fv, zero), _mm_unpacklo_epi8(mv, zero));
    const __m128i hi = Times255(_mm_unpackhi_epi8(fv, zero), _mm_unpackhi_epi8(mv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) f[i] = static_cast<uint8_t>(Div255(uint32_t{f[i]} * m[i]));
}

// count RGBA pixels of a row, each times grey mask values (alpha kept).
void OffsetRGBAByGrey(uint8_t* f, const uint8_t* grey, size_t count) {
  thread_local std::vector<uint8_t> rgba;
  rgba.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
    rgba[i * 4 + 3] = 255;
  }
  OffsetRGBA(f, rgba.data(), count);
}

// Pixels [x0, x1) of a grey row, each times the value of the mask run it
// lies in. The row is taken 16 pixels at a time, as with a mask row of
// bytes: black blocks are passed over without looking at the runs, and a
// block inside one run is multiplied by that run's value.
void OffsetGreyRuns(uint8_t* row, int64_t x0, int64_t x1, std::span<const uint32_t> runs) {
  using format::LightMask;
  // The first run that ends past x0.
  size_t r = static_cast<size_t>(
      std::upper_bound(runs.begin(), runs.end(), x0,
                       [](int64_t x, uint32_t run) { return x < LightMask::RunEnd(run); }) -
      runs.begin());
  if (r >= runs.size()) return;
  // Keeps r on the run that holds column x (columns only grow).
  auto runAt = [&](int64_t x) {
    while (LightMask::RunEnd(runs[r]) <= x) ++r;
    return runs[r];
  };
  int64_t x = x0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= x1; x += 16) {
    uint8_t* f = row + x;
    if ((x - x0) % 64 == 0 && x + 64 <= x1 && Black64(f)) {
      x += 48;
      continue;
    }
    const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(fv, zero)) == 0xFFFF) continue;
    const uint32_t run = runAt(x);
    __m128i lo, hi;
    if (LightMask::RunEnd(run) >= x + 16) {
      const __m128i mw = _mm_set1_epi16(LightMask::RunValue(run));
      lo = Times255(_mm_unpacklo_epi8(fv, zero), mw);
      hi = Times255(_mm_unpackhi_epi8(fv, zero), mw);
    } else {
      // The block spans runs: its 16 mask values, one by one.
      alignas(16) uint8_t m[16];
      for (int64_t i = 0, k = static_cast<int64_t>(r); i < 16; ++k) {
        const uint32_t next = runs[static_cast<size_t>(k)];
        const int64_t end = std::min<int64_t>(LightMask::RunEnd(next) - x, 16);
        std::memset(m + i, LightMask::RunValue(next), static_cast<size_t>(end - i));
        i = end;
      }
      const __m128i mv = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
      lo = Times255(_mm_unpacklo_epi8(fv, zero), _mm_unpacklo_epi8(mv, zero));
      hi = Times255(_mm_unpackhi_epi8(fv, zero), _mm_unpackhi_epi8(mv, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < x1; ++x) {
    if (row[x] == 0) continue;
    row[x] = static_cast<uint8_t>(Div255(uint32_t{row[x]} * LightMask::RunValue(runAt(x))));
  }
}

// Pixels [x0, x1) of a grey mask held as runs.
template <typename F>
void ForRuns(std::span<const uint32_t> runs, int64_t x0, int64_t x1, F&& f) {
  using format::LightMask;
  // The first run that ends past x0.
  auto it = std::upper_bound(runs.begin(), runs.end(), x0,
                             [](int64_t x, uint32_t run) { return x < LightMask::RunEnd(run); });
  int64_t at = x0;
  for (; it != runs.end() && at < x1; ++it) {
    const int64_t end = std::min(LightMask::RunEnd(*it), x1);
    f(at, end, LightMask::RunValue(*it));
    at = end;
  }
}

}  // namespace

void OffsetRow(uint8_t* row, int64_t y, int64_t x0, int64_t x1, int bytesPerPixel,
               const format::LightMask& mask) {
  if (y < 0 || y >= mask.height_px()) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min(x1, mask.width_px());
  if (x0 >= x1) return;
  const size_t bpp = bytesPerPixel == 1 ? 1 : 4;
  const auto span = static_cast<size_t>(x1 - x0);
  uint8_t* f = row + static_cast<size_t>(x0) * bpp;
  if (!mask.Grey()) {
    const uint8_t* m = mask.ColourBytes().data() +
                       (static_cast<size_t>(y) * static_cast<size_t>(mask.width_px()) +
                        static_cast<size_t>(x0)) * 4;
    if (bpp == 1) {
      OffsetGrey(f, m, span);
    } else {
      OffsetRGBA(f, m, span);
    }
    return;
  }
  const format::LightMask::Row r = mask.GreyRow(y);
  if (r.bytes != nullptr) {
    if (bpp == 1) {
      OffsetGreyBytes(f, r.bytes + x0, span);
    } else {
      OffsetRGBAByGrey(f, r.bytes + x0, span);
    }
    return;
  }
  if (bpp == 1) {
    OffsetGreyRuns(row, x0, x1, r.runs);
    return;
  }
  ForRuns(r.runs, x0, x1, [&](int64_t a, int64_t b, uint8_t v) {
    const auto n = static_cast<size_t>(b - a);
    if (v != 255) {
      thread_local std::vector<uint8_t> same;
      same.assign(n, v);
      OffsetRGBAByGrey(row + static_cast<size_t>(a) * 4, same.data(), n);
    }
  });
}

void Offset(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, int bytesPerPixel,
            const format::LightMask& mask, img::PixelRect part) {
  if (width_px <= 0 || height_px <= 0 || !mask.Fits(width_px, height_px)) return;
  const auto w = static_cast<size_t>(width_px), h = static_cast<size_t>(height_px);
  const size_t bpp = bytesPerPixel == 1 ? 1 : 4;
  if (frame.size() / bpp / w < h) return;
  const img::PixelRect p = part.Within(width_px, height_px);
  if (p.Empty()) return;
  const size_t span = static_cast<size_t>(p.X1 - p.X0) * bpp;
  for (int64_t y = p.Y0; y < p.Y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(y) * w * bpp;
    if (y + 1 < p.Y1) img::ReadAhead(row + (w + static_cast<size_t>(p.X0)) * bpp, span);
    OffsetRow(row, y, p.X0, p.X1, bytesPerPixel, mask);
  }
}

}  // namespace zorv::mask
