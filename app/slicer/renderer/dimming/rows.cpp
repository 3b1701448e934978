/*
 * Turns rows of pixels into rows of bits, one bit per pixel, for the tests a Solid describes, and
 * combines such bit rows. SolidBits and SolidBits2 hand a row to the widest comparison kernel the
 * processor reports, which is picked once and then kept; each kernel does whole 64-pixel words in
 * registers and leaves the last partial word to TailT. EqualBits does the same for grey rows of
 * one byte a pixel. TestRow builds on these for one row of a frame with a drawn part: it reads
 * only the drawn columns and fills every other column with what the test says of blank. SetBits
 * sets a range of bits, and WindowAnd keeps the AND of the last few rows of a stream.
 */
#include "slicer/renderer/dimming/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorv::dimming {
namespace {

// The kernels compare each pixel with N tests (1 or 2) on one read of the
// row. The last word's bits past the row's end stay clear.
template <int N>
void TailT(const uint8_t* row, int64_t x, int64_t width_px, const Solid* tests,
           uint64_t* const* outs) {
  // Callers pass x as 0 or as the end of their whole-word loop, so x is a multiple of 64 and each
  // word starts at bit 0.
  for (size_t k = static_cast<size_t>(x / 64); x < width_px; x += 64, ++k) {
    uint64_t word[N] = {};
    // This is 64 except in the last word: width 100 from x 64 gives 36, and bits 36..63 stay
    // clear.
    const int64_t n = std::min<int64_t>(64, width_px - x);
    for (int64_t i = 0; i < n; ++i) {
      for (int t = 0; t < N; ++t) word[t] |= static_cast<uint64_t>(tests[t](row + (x + i) * 4)) << i;
    }
    for (int t = 0; t < N; ++t) outs[t][k] = word[t];
  }
}

template <int N>
void ScalarT(const uint8_t* row, int64_t width_px, const Solid* tests, uint64_t* const* outs) {
  TailT<N>(row, 0, width_px, tests, outs);
}

#if defined(__x86_64__)
// Sixteen pixels per mask: four comparisons packed down to bytes.
template <int N>
void Sse2T(const uint8_t* row, int64_t width_px, const Solid* tests, uint64_t* const* outs) {
  // Mask and value are broadcast to every 32-bit lane, so one AND and one compare test four pixels
  // at a time.
  __m128i mask[N], value[N];
  for (int t = 0; t < N; ++t) {
    mask[t] = _mm_set1_epi32(static_cast<int>(tests[t].mask));
    value[t] = _mm_set1_epi32(static_cast<int>(tests[t].value));
  }
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word[N] = {};
    for (int g = 0; g < 4; ++g) {
      const uint8_t* p = row + (x + g * 16) * 4;
      __m128i v[4];
      for (int j = 0; j < 4; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * 16));
      for (int t = 0; t < N; ++t) {
        auto eq = [&](int j) { return _mm_cmpeq_epi32(_mm_and_si128(v[j], mask[t]), value[t]); };
        // Each lane compares to 0 or -1, and signed saturating packs keep those values. After two
        // packs, each of the 16 pixels is one byte, 0x00 or 0xFF, in pixel order, so movemask_epi8
        // gives one bit per pixel.
        const __m128i lo = _mm_packs_epi32(eq(0), eq(1));
        const __m128i hi = _mm_packs_epi32(eq(2), eq(3));
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
        // Group g holds pixels g*16 .. g*16+15 of the word.
        word[t] |= static_cast<uint64_t>(bits) << (g * 16);
      }
    }
    for (int t = 0; t < N; ++t) outs[t][k] = word[t];
  }
  TailT<N>(row, x, width_px, tests, outs);
}

template <int N>
__attribute__((target("avx2"))) void Avx2T(const uint8_t* row, int64_t width_px,
                                            const Solid* tests, uint64_t* const* outs) {
  __m256i mask[N], value[N];
  for (int t = 0; t < N; ++t) {
    mask[t] = _mm256_set1_epi32(static_cast<int>(tests[t].mask));
    value[t] = _mm256_set1_epi32(static_cast<int>(tests[t].value));
  }
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word[N] = {};
    for (int g = 0; g < 8; ++g) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (x + g * 8) * 4));
      for (int t = 0; t < N; ++t) {
        const __m256i e = _mm256_cmpeq_epi32(_mm256_and_si256(v, mask[t]), value[t]);
        // movemask_ps takes the sign bit of each 32-bit lane, which is one bit per pixel and 8 per
        // load.
        const auto bits = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(e)));
        word[t] |= static_cast<uint64_t>(bits) << (g * 8);
      }
    }
    for (int t = 0; t < N; ++t) outs[t][k] = word[t];
  }
  TailT<N>(row, x, width_px, tests, outs);
}

template <int N>
__attribute__((target("avx512f"))) void Avx512T(const uint8_t* row, int64_t width_px,
                                                 const Solid* tests, uint64_t* const* outs) {
  __m512i mask[N], value[N];
  for (int t = 0; t < N; ++t) {
    mask[t] = _mm512_set1_epi32(static_cast<int>(tests[t].mask));
    value[t] = _mm512_set1_epi32(static_cast<int>(tests[t].value));
  }
  int64_t x = 0;
  for (size_t k = 0; x + 64 <= width_px; x += 64, ++k) {
    uint64_t word[N] = {};
    for (int g = 0; g < 4; ++g) {
      const __m512i v = _mm512_loadu_si512(row + (x + g * 16) * 4);
      for (int t = 0; t < N; ++t) {
        // AVX-512 compares straight into a 16-bit mask, so no packing is needed.
        const __mmask16 e = _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, mask[t]), value[t]);
        word[t] |= static_cast<uint64_t>(e) << (g * 16);
      }
    }
    for (int t = 0; t < N; ++t) outs[t][k] = word[t];
  }
  TailT<N>(row, x, width_px, tests, outs);
}
#endif

using OneFn = void (*)(const uint8_t*, int64_t, const Solid*, uint64_t* const*);

struct Kernels {
  const char* name;
  OneFn one, two;
};

std::vector<Kernels> Available() {
  // Kernels are listed narrowest first, so back() is the widest one the processor reports. SSE2 is
  // part of x86-64 and is added without a check.
  std::vector<Kernels> v{{"scalar", ScalarT<1>, ScalarT<2>}};
#if defined(__x86_64__)
  // Sets up the processor data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  v.push_back({"sse2", Sse2T<1>, Sse2T<2>});
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", Avx2T<1>, Avx2T<2>});
  if (__builtin_cpu_supports("avx512f")) v.push_back({"avx512f", Avx512T<1>, Avx512T<2>});
#endif
  return v;
}

// The widest comparison this processor has, chosen once.
const Kernels& Fastest() {
  // A function-local static is initialised once, even with several threads, so the processor check
  // and the vector build run a single time.
  static const Kernels k = Available().back();
  return k;
}

}  // namespace

void SolidBits(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out) {
  // A test with no deciding channels has mask 0 and value 0, which a kernel would pass on every
  // pixel. So the zeros are written here instead.
  if (!solid.any) {
    std::fill_n(out, WordsFor(width_px), 0);
    return;
  }
  uint64_t* const outs[1] = {out};
  Fastest().one(row, width_px, &solid, outs);
}

#if defined(__x86_64__)
namespace {

// 64 grey pixels in two comparisons; returns the columns done (whole words).
__attribute__((target("avx2"))) size_t EqualBitsAvx2(const uint8_t* row, size_t n, uint8_t value,
                                                     uint64_t* out) {
  // Two 32-byte compares make one 64-pixel word. The return value is the first column not done,
  // and the caller goes on from there.
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  size_t x = 0;
  for (; x + 64 <= n; x += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 32));
    const auto lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v)));
    const auto hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)));
    out[x / 64] = uint64_t{lo} | uint64_t{hi} << 32;
  }
  return x;
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace
#endif

void EqualBits(const uint8_t* row, int64_t width_px, uint8_t value, uint64_t* out) {
  // A width of zero or less becomes 0, so nothing is written.
  const size_t n = width_px > 0 ? static_cast<size_t>(width_px) : 0;
  size_t x = 0;
#if defined(__x86_64__)
  // When AVX2 has done the whole words, the SSE2 loop below finds no word left. Otherwise it does
  // them. The final loop takes the partial word.
  if (HasAvx2()) x = EqualBitsAvx2(row, n, value, out);
#endif
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; x + 64 <= n; x += 64) {
    uint64_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16 * k));
      word |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v))))
              << (16 * k);
    }
    out[x / 64] = word;
  }
#endif
  for (; x < n; x += 64) {
    uint64_t word = 0;
    const size_t end = std::min(n, x + 64);
    // x is a multiple of 64 here, so i % 64 is the bit within the word.
    for (size_t i = x; i < end; ++i) word |= static_cast<uint64_t>(row[i] == value) << (i % 64);
    out[x / 64] = word;
  }
}

void SolidBits2(const uint8_t* row, int64_t width_px, Solid a, Solid b, uint64_t* outA,
                uint64_t* outB) {
  const Solid tests[2] = {a, b};
  uint64_t* const outs[2] = {outA, outB};
  // Both kernels run even if a test marks nothing; such a test passes every pixel in the kernel
  // and is cleared just below.
  Fastest().two(row, width_px, tests, outs);
  // A test that marks nothing compares equal on no pixel.
  if (!a.any) std::fill_n(outA, WordsFor(width_px), 0);
  if (!b.any) std::fill_n(outB, WordsFor(width_px), 0);
}

std::vector<SolidBitsVariant> SolidBitsVariants() {
  std::vector<SolidBitsVariant> v;
  for (const Kernels& k : Available()) {
    v.push_back({k.name, k.one, k.two});
  }
  return v;
}

Layout Layout::Within(int64_t width_px, int64_t height_px) const {
  Layout l = *this;
  const auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  // x0 goes down to a multiple of 64 (100 becomes 64), so bits written from word x0 / 64 land at
  // their own columns. The extra columns read are blank anyway.
  l.x0 = clamp(x0, width_px) / 64 * 64;
  l.x1 = clamp(x1, width_px);
  l.y0 = clamp(y0, height_px);
  l.y1 = clamp(y1, height_px);
  // An empty drawn part becomes all zero, and RowDrawn then fails for every row because x0 < x1
  // fails.
  if (l.x0 >= l.x1 || l.y0 >= l.y1) l.x0 = l.x1 = l.y0 = l.y1 = 0;
  return l;
}

// A grey pixel carries one byte b in R, G and B. It passes when b equals the test's value in each
// deciding channel. A fill of (200,200,200) on black gives 200; a fill of (255,0,0) on black
// decides only on R and gives 255.
int GreyValue(Solid test) {
  if (!test.any) return -1;
  uint8_t mask[4], value[4];
  std::memcpy(mask, &test.mask, 4);
  std::memcpy(value, &test.value, 4);
  int grey = -1;
  for (int c = 0; c < 3; ++c) {
    if (mask[c] != 0xFF) continue;
    if (grey >= 0 && grey != value[c]) return -1;  // no grey pixel carries both
    grey = value[c];
  }
  return grey;
}

void TestRow(const uint8_t* row, int64_t width_px, const Layout& layout, int64_t y,
             const Solid* tests, const bool* blankPasses, uint64_t* const* outs, int count) {
  const size_t words = WordsFor(width_px);
  if (!layout.RowDrawn(y)) {
    for (int t = 0; t < count; ++t) {
      std::fill_n(outs[t], words, blankPasses[t] ? ~uint64_t{0} : 0);
      // This keeps only the bits inside the width: for width 100 the last word shifts right by 28,
      // leaving bits 0..35.
      if (blankPasses[t] && width_px % 64 != 0) outs[t][words - 1] >>= 64 - width_px % 64;
    }
    return;
  }
  // After Within, layout.x0 is a multiple of 64, so the drawn bits start exactly at word `first`.
  const size_t first = static_cast<size_t>(layout.x0 / 64);
  const int64_t span = layout.x1 - layout.x0;
  if (layout.bytes_per_pixel == 1) {
    for (int t = 0; t < count; ++t) {
      const int grey = GreyValue(tests[t]);
      if (grey < 0) {
        // On a grey frame, a test without a grey value passes none of the drawn pixels.
        std::fill_n(outs[t] + first, WordsFor(span), 0);
      } else {
        EqualBits(row + layout.x0, span, static_cast<uint8_t>(grey), outs[t] + first);
      }
    }
  } else if (count == 2) {
    // Four bytes a pixel, so the drawn part starts at byte x0 * 4.
    SolidBits2(row + layout.x0 * 4, span, tests[0], tests[1], outs[0] + first, outs[1] + first);
  } else {
    SolidBits(row + layout.x0 * 4, span, tests[0], outs[0] + first);
  }
  // The columns outside the drawn part are blank.
  for (int t = 0; t < count; ++t) {
    uint64_t* out = outs[t];
    // The words written reach the next word edge past x1. With x0 64 and x1 100, span is 36 and
    // last is 2; the kernel's tail left columns 100..127 clear.
    const size_t last = first + WordsFor(span);  // one past the words just written
    std::fill_n(out, first, blankPasses[t] ? ~uint64_t{0} : 0);
    std::fill(out + last, out + words, blankPasses[t] ? ~uint64_t{0} : 0);
    if (blankPasses[t]) {
      // Those columns, from x1 to last * 64 (held to the width), are blank. They are set here when
      // blank passes; 100..127 in the example above.
      SetBits(out, layout.x1, std::min<int64_t>(static_cast<int64_t>(last) * 64, width_px));
      // The fills above set whole words, so bits past the width are cleared again.
      if (width_px % 64 != 0) out[words - 1] &= ~uint64_t{0} >> (64 - width_px % 64);
    }
  }
}

// ORs bits in and never clears any. With begin 10 and end 70, word 0 gets bits 10..63 and word 1
// gets bits 0..5 (columns 64..69). Words in between are set whole.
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

// The length is held to at least 1. block_ and suffix_ each hold `length` rows of `words` words.
WindowAnd::WindowAnd(int64_t length, size_t words)
    : length_(std::max<int64_t>(length, 1)),
      words_(words),
      block_(static_cast<size_t>(length_) * words),
      suffix_(static_cast<size_t>(length_) * words),
      prefix_(words) {}

bool WindowAnd::Push(std::span<const uint64_t> row, std::span<uint64_t> out) {
  // i is the row's place within its block of `length` rows.
  const size_t i = static_cast<size_t>(pushed_ % length_);
  uint64_t* stored = block_.data() + i * words_;
  std::copy_n(row.data(), words_, stored);
  if (i == 0) {
    std::copy_n(row.data(), words_, prefix_.data());
  } else {
    for (size_t k = 0; k < words_; ++k) prefix_[k] &= row[k];
  }

  // pushed_ does not yet count this row, so the window is full when length - 1 rows came before
  // it; until then out is not written.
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
