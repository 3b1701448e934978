#include "slicer/renderer/img/png/rgb_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_PNG_X86 1
#endif

namespace zorv::png {
namespace detail {

void RGBAToRGBScalar(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
  // Four pixels (16 bytes) become 12: two word stores instead of 12 byte
  // stores, which keeps the loop at memory speed without SIMD.
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    uint32_t p[4];
    std::memcpy(p, rgba + 4 * i, 16);
    if constexpr (std::endian::native == std::endian::little) {
      const uint64_t lo = uint64_t(p[0] & 0xFFFFFF) | (uint64_t(p[1] & 0xFFFFFF) << 24) |
                          (uint64_t(p[2]) << 48);
      const uint32_t hi = ((p[2] >> 16) & 0xFF) | ((p[3] & 0xFFFFFF) << 8);
      std::memcpy(rgb + 3 * i, &lo, 8);
      std::memcpy(rgb + 3 * i + 8, &hi, 4);
    } else {
      for (size_t k = 0; k < 4; ++k) std::memcpy(rgb + 3 * (i + k), rgba + 4 * (i + k), 3);
    }
  }
  for (; i < pixels; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
}

void GreyToRGBScalar(const uint8_t* grey, size_t pixels, uint8_t* rgb) {
  for (size_t i = 0; i < pixels; ++i) {
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
  }
}

namespace {
constexpr uint32_t kAdlerBase = 65521;
}  // namespace

uint32_t GreyAsRGBAdler32Scalar(uint32_t adler, const uint8_t* grey, size_t pixels) {
  // A pixel v adds v three times: the sum grows by 3v, and the weighted sum
  // by the three sums after each byte, 3 * sum + 6v. In 64 bits the weighted
  // sum can take a few thousand pixels between reductions.
  uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  while (pixels > 0) {
    const size_t n = std::min<size_t>(pixels, 4096);
    for (size_t i = 0; i < n; ++i) {
      s2 += 3 * s1 + 6 * uint64_t(grey[i]);
      s1 += 3 * uint64_t(grey[i]);
    }
    s1 %= kAdlerBase;
    s2 %= kAdlerBase;
    grey += n;
    pixels -= n;
  }
  return uint32_t(s2 << 16 | s1);
}

#if defined(__SSE2__)
namespace {

// 16 pixels at a time: the plain sum S of the chunk (sum of absolute
// differences against zero), and W, the sum of each byte times the pixels
// after it in the chunk (15 for the first, 0 for the last). Over the chunk's
// 48 stream bytes the weighted sum grows by 48 * sum + 6S + 9W and the sum by
// 3S; across chunks the sums before each chunk are gathered as P.
uint32_t greyAsRGBAdler32Sse2(uint32_t adler, const uint8_t* grey, size_t pixels) {
  uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLo = _mm_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8);
  const __m128i weightsHi = _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0);
  // 256 chunks keep every 32-bit lane below 2^31.
  constexpr size_t kChunks = 256;
  while (pixels >= 16) {
    const size_t chunks = std::min(pixels / 16, kChunks);
    __m128i sum = zero, prefix = zero, weighted = zero;
    for (size_t c = 0; c < chunks; ++c) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + 16 * c));
      prefix = _mm_add_epi32(prefix, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(
          weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLo),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHi)));
    }
    auto total = [](__m128i x) {
      alignas(16) uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x);
      return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    };
    const uint64_t S = total(sum), P = total(prefix), W = total(weighted);
    s2 = (s2 + 48 * chunks * s1 + 144 * P + 6 * S + 9 * W) % kAdlerBase;
    s1 = (s1 + 3 * S) % kAdlerBase;
    grey += 16 * chunks;
    pixels -= 16 * chunks;
  }
  return GreyAsRGBAdler32Scalar(uint32_t(s2 << 16 | s1), grey, pixels);
}

}  // namespace
#endif

#ifdef ZORV_PNG_X86
__attribute__((target("ssse3"))) void RGBAToRGBSsse3(const uint8_t* rgba, size_t pixels,
                                                      uint8_t* rgb) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // 16 pixels in, three full 16-byte stores out: nothing is written past the
  // 3 * pixels bytes of the output.
  for (; i + 16 <= pixels; i += 16) {
    const uint8_t* s = rgba + 4 * i;
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pack);
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pack);
    const __m128i c =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pack);
    const __m128i d =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pack);
    uint8_t* o = rgb + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                     _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                     _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  RGBAToRGBScalar(rgba + 4 * i, pixels - i, rgb + 3 * i);
}

__attribute__((target("avx2"))) void RGBAToRGBAvx2(const uint8_t* rgba, size_t pixels,
                                                    uint8_t* rgb) {
  // Per 128-bit lane: 4 pixels packed into the low 12 bytes; then the two
  // lanes' 12-byte groups are joined into 24 contiguous bytes.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  // Each step stores 32 bytes of which 24 are its own; the next step
  // overwrites the rest. Stop while a full store still fits the output.
  for (; i + 19 <= pixels; i += 16) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 3 * i),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v0, pack), join));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 3 * i + 24),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v1, pack), join));
  }
  for (; i + 11 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * i));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 3 * i), packed);
  }
  RGBAToRGBScalar(rgba + 4 * i, pixels - i, rgb + 3 * i);
}

__attribute__((target("ssse3"))) void GreyToRGBSsse3(const uint8_t* grey, size_t pixels,
                                                      uint8_t* rgb) {
  // 16 grey bytes in, each repeated three times: three 16-byte stores.
  const __m128i lo = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i mid = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i hi = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
    uint8_t* o = rgb + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, mid));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, hi));
  }
  GreyToRGBScalar(grey + i, pixels - i, rgb + 3 * i);
}

__attribute__((target("avx2"))) uint32_t GreyAsRGBAdler32Avx2(uint32_t adler, const uint8_t* grey,
                                                              size_t pixels) {
  // As the SSE2 form, 32 pixels (96 stream bytes) at a time: W weighs each
  // byte by the pixels after it in the chunk (31 for the first), so the
  // weighted sum grows by 96 * sum + 6S + 9W, and 288 P across chunks.
  uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i weights =
      _mm256_setr_epi8(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // 128 chunks keep every 32-bit lane below 2^31.
  constexpr size_t kChunks = 128;
  while (pixels >= 32) {
    const size_t chunks = std::min(pixels / 32, kChunks);
    __m256i sum = zero, prefix = zero, weighted = zero;
    for (size_t c = 0; c < chunks; ++c) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grey + 32 * c));
      prefix = _mm256_add_epi32(prefix, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(v, zero));
      // Byte pairs times their weights (at most 255 * 61, within 16 bits),
      // then the pairs' sums in 32-bit lanes.
      weighted = _mm256_add_epi32(weighted,
                                  _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), prefix);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    uint64_t S = 0, P = 0, W = 0;
    for (int i = 0; i < 8; ++i) S += lanes[0][i], P += lanes[1][i], W += lanes[2][i];
    s2 = (s2 + 96 * chunks * s1 + 288 * P + 6 * S + 9 * W) % kAdlerBase;
    s1 = (s1 + 3 * S) % kAdlerBase;
    grey += 32 * chunks;
    pixels -= 32 * chunks;
  }
  return GreyAsRGBAdler32Scalar(uint32_t(s2 << 16 | s1), grey, pixels);
}

bool HasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace detail

namespace {

#ifdef ZORV_PNG_X86
using ConvertFn = void (*)(const uint8_t*, size_t, uint8_t*);
ConvertFn pickConvert() {
  if (detail::HasAvx2()) return detail::RGBAToRGBAvx2;
  if (detail::HasSsse3()) return detail::RGBAToRGBSsse3;
  return detail::RGBAToRGBScalar;
}

ConvertFn pickGrey() {
  if (detail::HasSsse3()) return detail::GreyToRGBSsse3;
  return detail::GreyToRGBScalar;
}
#endif

}  // namespace

void RGBAToRGB(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
#ifdef ZORV_PNG_X86
  static const ConvertFn convert = pickConvert();
  convert(rgba, pixels, rgb);
#else
  detail::RGBAToRGBScalar(rgba, pixels, rgb);
#endif
}

void GreyToRGB(const uint8_t* grey, size_t pixels, uint8_t* rgb) {
#ifdef ZORV_PNG_X86
  static const ConvertFn convert = pickGrey();
  convert(grey, pixels, rgb);
#else
  detail::GreyToRGBScalar(grey, pixels, rgb);
#endif
}

uint32_t ConstantAdler32(uint32_t adler, uint8_t value, uint64_t bytes) {
  // n bytes of value v add n * v to the sum, and to the weighted sum n times
  // the sum before them plus v * n (n + 1) / 2, all modulo the base.
  const uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  constexpr uint64_t kAdlerBase = 65521;
  const uint64_t n = bytes % kAdlerBase;
  const uint64_t triangle = bytes % 2 == 0 ? (bytes / 2 % kAdlerBase) * ((bytes + 1) % kAdlerBase)
                                           : (bytes % kAdlerBase) * ((bytes + 1) / 2 % kAdlerBase);
  const uint64_t w = (s2 + n * s1 + value * (triangle % kAdlerBase)) % kAdlerBase;
  return uint32_t(w << 16 | (s1 + n * value) % kAdlerBase);
}

namespace {

// Whether the block of kRunBlock pixels at p holds the value v alone.
constexpr size_t kRunBlock = 64;
bool BlockIs(const uint8_t* p, uint8_t v) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(v));
  __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), want);
  for (size_t k = 16; k < kRunBlock; k += 16) {
    same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), want));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  for (size_t k = 0; k < kRunBlock; ++k) {
    if (p[k] != v) return false;
  }
  return true;
#endif
}

uint32_t MixedAdler32(uint32_t adler, const uint8_t* grey, size_t pixels) {
#ifdef ZORV_PNG_X86
  static const bool avx2 = detail::HasAvx2();
  if (avx2) return detail::GreyAsRGBAdler32Avx2(adler, grey, pixels);
#endif
#if defined(__SSE2__)
  return detail::greyAsRGBAdler32Sse2(adler, grey, pixels);
#else
  return detail::GreyAsRGBAdler32Scalar(adler, grey, pixels);
#endif
}

}  // namespace

uint32_t GreyAsRGBAdler32(uint32_t adler, const uint8_t* grey, size_t pixels) {
  // Frames are mostly long runs of one value: blocks of one value are summed
  // in closed form, so only the pixels near edges are summed one by one.
  size_t mixed = 0;  // start of the pixels not summed yet
  size_t i = 0;
  while (i + kRunBlock <= pixels) {
    const uint8_t v = grey[i];
    if (!BlockIs(grey + i, v)) {
      i += kRunBlock;
      continue;
    }
    size_t end = i + kRunBlock;
    while (end + kRunBlock <= pixels && BlockIs(grey + end, v)) end += kRunBlock;
    if (mixed < i) adler = MixedAdler32(adler, grey + mixed, i - mixed);
    adler = ConstantAdler32(adler, v, 3 * uint64_t(end - i));
    i = mixed = end;
  }
  return pixels > mixed ? MixedAdler32(adler, grey + mixed, pixels - mixed) : adler;
}

void PixelsToRGB(const uint8_t* pixels, int bytesPerPixel, size_t count, uint8_t* rgb) {
  if (bytesPerPixel == 1) {
    GreyToRGB(pixels, count, rgb);
  } else {
    RGBAToRGB(pixels, count, rgb);
  }
}

void WriteFilteredRows(const uint8_t* pixels, int bytesPerPixel, size_t width, size_t firstRow,
                       size_t rows, uint8_t* out) {
  const size_t rowBytes = 3 * width + 1;
  const size_t stride = size_t(bytesPerPixel) * width;
  for (size_t r = 0; r < rows; ++r) {
    out[r * rowBytes] = 0;  // filter type None
    PixelsToRGB(pixels + stride * (firstRow + r), bytesPerPixel, width, out + r * rowBytes + 1);
  }
}

}  // namespace zorv::png
