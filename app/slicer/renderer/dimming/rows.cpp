#include "slicer/renderer/dimming/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorv::dimming {
namespace {

// The last word's bits past the row's end stay clear.
void SolidBitsTail(const uint8_t* row, int64_t x, int64_t width_px, Solid solid, uint64_t* out) {
  for (size_t k = static_cast<size_t>(x / 64); x < width_px; x += 64, ++k) {
    uint64_t word = 0;
    const int64_t n = std::min<int64_t>(64, width_px - x);
    for (int64_t i = 0; i < n; ++i) word |= static_cast<uint64_t>(solid(row + (x + i) * 4)) << i;
    out[k] = word;
  }
}

void SolidBitsScalar(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out) {
  SolidBitsTail(row, 0, width_px, solid, out);
}

#if defined(__x86_64__)
// Sixteen pixels per mask: four comparisons packed down to bytes.
void SolidBitsSse2(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(solid.mask));
  const __m128i value = _mm_set1_epi32(static_cast<int>(solid.value));
  auto eq = [&](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpeq_epi32(_mm_and_si128(v, mask), value);
  };
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word = 0;
    for (int g = 0; g < 4; ++g) {
      const uint8_t* p = row + (x + g * 16) * 4;
      const __m128i lo = _mm_packs_epi32(eq(p), eq(p + 16));
      const __m128i hi = _mm_packs_epi32(eq(p + 32), eq(p + 48));
      const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
      word |= static_cast<uint64_t>(bits) << (g * 16);
    }
    out[k] = word;
  }
  SolidBitsTail(row, x, width_px, solid, out);
}

__attribute__((target("avx2"))) void SolidBitsAvx2(const uint8_t* row, int64_t width_px,
                                                    Solid solid, uint64_t* out) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(solid.mask));
  const __m256i value = _mm256_set1_epi32(static_cast<int>(solid.value));
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word = 0;
    for (int g = 0; g < 8; ++g) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (x + g * 8) * 4));
      const __m256i e = _mm256_cmpeq_epi32(_mm256_and_si256(v, mask), value);
      const auto bits = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(e)));
      word |= static_cast<uint64_t>(bits) << (g * 8);
    }
    out[k] = word;
  }
  SolidBitsTail(row, x, width_px, solid, out);
}

__attribute__((target("avx512f"))) void SolidBitsAvx512(const uint8_t* row, int64_t width_px,
                                                         Solid solid, uint64_t* out) {
  const __m512i mask = _mm512_set1_epi32(static_cast<int>(solid.mask));
  const __m512i value = _mm512_set1_epi32(static_cast<int>(solid.value));
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word = 0;
    for (int g = 0; g < 4; ++g) {
      const __m512i v = _mm512_loadu_si512(row + (x + g * 16) * 4);
      const __mmask16 e = _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, mask), value);
      word |= static_cast<uint64_t>(e) << (g * 16);
    }
    out[k] = word;
  }
  SolidBitsTail(row, x, width_px, solid, out);
}
#endif

using SolidBitsFn = void (*)(const uint8_t*, int64_t, Solid, uint64_t*);

// The widest comparison this processor has, chosen once.
SolidBitsFn Fastest() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SolidBitsAvx512;
  if (__builtin_cpu_supports("avx2")) return SolidBitsAvx2;
  return SolidBitsSse2;
#else
  return SolidBitsScalar;
#endif
}

}  // namespace

void SolidBits(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out) {
  if (!solid.any) {
    std::fill_n(out, WordsFor(width_px), 0);
    return;
  }
  static const SolidBitsFn fastest = Fastest();
  fastest(row, width_px, solid, out);
}

std::vector<SolidBitsVariant> SolidBitsVariants() {
  std::vector<SolidBitsVariant> v{{"scalar", SolidBitsScalar}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  v.push_back({"sse2", SolidBitsSse2});
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", SolidBitsAvx2});
  if (__builtin_cpu_supports("avx512f")) v.push_back({"avx512f", SolidBitsAvx512});
#endif
  return v;
}

void SetBits(uint64_t* bits, int64_t begin, int64_t end) {
  if (begin >= end) return;
  const int64_t first = begin / 64, last = (end - 1) / 64;
  const uint64_t head = ~uint64_t{0} << (begin % 64);
  const uint64_t tail = ~uint64_t{0} >> (63 - (end - 1) % 64);
  if (first == last) {
    bits[first] |= head & tail;
    return;
  }
  bits[first] |= head;
  for (int64_t k = first + 1; k < last; ++k) bits[k] = ~uint64_t{0};
  bits[last] |= tail;
}

WindowAnd::WindowAnd(int64_t length, size_t words)
    : length_(std::max<int64_t>(length, 1)),
      words_(words),
      block_(static_cast<size_t>(length_) * words),
      suffix_(static_cast<size_t>(length_) * words),
      prefix_(words) {}

bool WindowAnd::Push(std::span<const uint64_t> row, std::span<uint64_t> out) {
  const size_t i = static_cast<size_t>(pushed_ % length_);
  uint64_t* stored = block_.data() + i * words_;
  std::copy_n(row.data(), words_, stored);
  if (i == 0) {
    std::copy_n(row.data(), words_, prefix_.data());
  } else {
    for (size_t k = 0; k < words_; ++k) prefix_[k] &= row[k];
  }

  const bool ready = pushed_ >= length_ - 1;
  const bool blockEnds = i + 1 == static_cast<size_t>(length_);
  if (ready) {
    if (blockEnds) {
      // The window is exactly the current block.
      std::copy_n(prefix_.data(), words_, out.data());
    } else {
      // The window starts at row i + 1 of the previous block.
      const uint64_t* tail = suffix_.data() + (i + 1) * words_;
      for (size_t k = 0; k < words_; ++k) out[k] = tail[k] & prefix_[k];
    }
  }
  if (blockEnds) {
    // Turn the finished block into ANDs to its end, for the windows that
    // start inside it.
    for (size_t r = static_cast<size_t>(length_) - 1; r-- > 0;) {
      uint64_t* a = block_.data() + r * words_;
      const uint64_t* b = a + words_;
      for (size_t k = 0; k < words_; ++k) a[k] &= b[k];
    }
    std::swap(block_, suffix_);
  }
  ++pushed_;
  return ready;
}

}  // namespace zorv::dimming
