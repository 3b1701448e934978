#include "slicer/renderer/dimming/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zorv::dimming {

void SolidBits(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out) {
  const size_t words = WordsFor(width_px);
  if (!solid.any) {
    std::fill_n(out, words, 0);
    return;
  }
  int64_t x = 0;
  size_t k = 0;
#ifdef __SSE2__
  // Four pixels per comparison, 64 per word.
  const __m128i mask = _mm_set1_epi32(static_cast<int>(solid.mask));
  const __m128i value = _mm_set1_epi32(static_cast<int>(solid.value));
  for (; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word = 0;
    for (int g = 0; g < 16; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (x + g * 4) * 4));
      const __m128i eq = _mm_cmpeq_epi32(_mm_and_si128(v, mask), value);
      word |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(eq))) << (g * 4);
    }
    out[k] = word;
  }
#endif
  for (; x < width_px; x += 64, ++k) {
    uint64_t word = 0;
    const int64_t n = std::min<int64_t>(64, width_px - x);
    for (int64_t i = 0; i < n; ++i) {
      word |= static_cast<uint64_t>(solid(row + (x + i) * 4)) << i;
    }
    out[k] = word;
  }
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
