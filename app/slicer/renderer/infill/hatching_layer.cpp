#include "slicer/renderer/infill/hatching_layer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "slicer/renderer/dimming/dimmable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::infill {

Counters::Counters(int64_t width_px, int64_t height_px, uint8_t cap)
    : width_(std::max<int64_t>(width_px, 0)),
      height_(std::max<int64_t>(height_px, 0)),
      cap_(cap),
      counts_(static_cast<size_t>(width_ * height_), 0) {}

void Counters::AddRow(const uint8_t* row, int64_t y, dimming::Solid solid) {
  uint8_t* c = counts_.data() + y * width_;
  const uint8_t cap = cap_;
  int64_t x = 0;
#if defined(__SSE2__)
  if (solid.any) {
    // Sixteen pixels at a time: their solid tests packed down to bytes (0 or
    // 0xFF), then min(count + 1, cap) where solid and 0 elsewhere.
    const __m128i mask = _mm_set1_epi32(static_cast<int>(solid.mask));
    const __m128i value = _mm_set1_epi32(static_cast<int>(solid.value));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i top = _mm_set1_epi8(static_cast<char>(cap));
    auto eq = [&](const uint8_t* p) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return _mm_cmpeq_epi32(_mm_and_si128(v, mask), value);
    };
    for (; x + 16 <= width_; x += 16) {
      const uint8_t* p = row + x * 4;
      const __m128i on = _mm_packs_epi16(_mm_packs_epi32(eq(p), eq(p + 16)),
                                         _mm_packs_epi32(eq(p + 32), eq(p + 48)));
      __m128i* cp = reinterpret_cast<__m128i*>(c + x);
      const __m128i grown = _mm_min_epu8(_mm_adds_epu8(_mm_loadu_si128(cp), one), top);
      _mm_storeu_si128(cp, _mm_and_si128(grown, on));
    }
  }
#endif
  for (; x < width_; ++x) {
    const bool on = solid(row + x * 4);
    c[x] = on ? static_cast<uint8_t>(c[x] + (c[x] < cap)) : 0;
  }
}

void Counters::Add(std::span<const uint8_t> frame, dimming::Solid solid) {
  if (frame.size() < counts_.size() * 4) return;
  for (int64_t y = 0; y < height_; ++y) AddRow(frame.data() + y * width_ * 4, y, solid);
}

namespace {

using Bytes = uint8_t __attribute__((vector_size(16)));

// Bit i set when counts[i] == cap, for the 64 counters of one word (fewer
// at the row's end).
uint64_t AtCap(const uint8_t* counts, size_t n, uint8_t cap) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i top = _mm_set1_epi8(static_cast<char>(cap));
    for (int g = 0; g < 4; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + g * 16));
      const auto eq = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, top)));
      bits |= static_cast<uint64_t>(eq) << (g * 16);
    }
    return bits;
  }
#endif
  for (size_t i = 0; i < n; ++i) bits |= static_cast<uint64_t>(counts[i] == cap) << i;
  return bits;
}

// R, G and B of 64 pixels from the pattern, alpha kept.
void CopyRun64(uint8_t* row, const uint8_t* pattern) {
  Bytes alpha{};
  for (int i = 3; i < 16; i += 4) alpha[i] = 0xFF;
  for (int g = 0; g < 16; ++g) {
    Bytes f, p;
    std::memcpy(&f, row + g * 16, 16);
    std::memcpy(&p, pattern + g * 16, 16);
    const Bytes out = (p & ~alpha) | (f & alpha);
    std::memcpy(row + g * 16, &out, 16);
  }
}

}  // namespace

int64_t hatchingLayer(Counters& below, const Counters& above, std::span<uint8_t> frame,
                      std::span<const uint8_t> pattern, const LayerShape& shape) {
  const int64_t w = shape.width_px, h = shape.height_px;
  const size_t bytes = static_cast<size_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0)) * 4;
  if (w <= 0 || h <= 0 || frame.size() < bytes) return 0;
  const bool patterned = pattern.size() >= bytes;
  const size_t stride = static_cast<size_t>(w) * 4;
  std::vector<uint64_t> hollow(dimming::WordsFor(w));
  int64_t count = 0;

  // The scanner reads each row before it hands it out, and rows it does not
  // hand out are never changed, so every row is added to the below counters
  // as it was drawn: untouched rows as they come, handed-out rows after
  // their test and before they are hollowed.
  int64_t added = 0;
  dimming::DimmableRows rows(frame, w, h, shape.outer_wall_px, shape.solid);
  while (rows.Next()) {
    const int64_t y = rows.Row();
    for (; added < y; ++added) below.AddRow(frame.data() + added * stride, added, shape.solid);
    uint8_t* row = frame.data() + y * stride;
    const uint8_t* b = below.Row(y);
    const uint8_t* a = above.Row(y);
    const auto deep = rows.Bits();
    for (size_t k = 0; k < deep.size(); ++k) {
      hollow[k] = 0;
      if (deep[k] == 0) continue;
      const size_t x0 = k * 64, n = std::min<size_t>(64, static_cast<size_t>(w) - x0);
      hollow[k] = deep[k] & AtCap(b + x0, n, below.Cap()) & AtCap(a + x0, n, above.Cap());
    }
    below.AddRow(row, y, shape.solid);
    added = y + 1;
    if (!patterned) continue;
    const uint8_t* p = pattern.data() + y * stride;
    for (size_t k = 0; k < hollow.size(); ++k) {
      uint64_t bits = hollow[k];
      if (bits == ~uint64_t{0}) {
        CopyRun64(row + k * 64 * 4, p + k * 64 * 4);
        count += 64;
        continue;
      }
      for (; bits != 0; bits &= bits - 1) {
        const size_t x = k * 64 + static_cast<size_t>(std::countr_zero(bits));
        std::memcpy(row + x * 4, p + x * 4, 3);
        ++count;
      }
    }
  }
  for (; added < h; ++added) below.AddRow(frame.data() + added * stride, added, shape.solid);
  return count;
}

}  // namespace zorv::infill
