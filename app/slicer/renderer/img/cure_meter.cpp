#include "slicer/renderer/img/cure_meter.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::img {
namespace {

// Sum over n pixels (stride bytes apart) of the distance of each value from
// blank toward fill, at most |fill - blank|.
uint64_t RowSum(const uint8_t* p, int64_t n, int stride, uint8_t blank, uint8_t fill) {
  uint64_t sum = 0;
  if (blank == 0 && stride == 1) {
    // White (or grey) on black, one byte a pixel: the plain sum of the
    // values, kept at the fill value.
    int64_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time: the sums of absolute differences against zero add
    // eight bytes each into two 64-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i most = _mm_set1_epi8(static_cast<char>(fill));
    __m128i lanes = zero;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_min_epu8(v, most), zero));
    }
    alignas(16) uint64_t two[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(two), lanes);
    sum = two[0] + two[1];
#endif
    for (; i < n; ++i) sum += std::min(p[i], fill);
    return sum;
  }
  const int span = std::abs(int(fill) - int(blank));
  const int sign = fill >= blank ? 1 : -1;
  for (int64_t i = 0; i < n; ++i, p += stride) {
    const int d = (int(*p) - int(blank)) * sign;
    sum += static_cast<uint64_t>(std::clamp(d, 0, span));
  }
  return sum;
}

}  // namespace

int CureChannel(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank) {
  int best = -1, channel = 0;
  for (int c = 0; c < 3; ++c) {
    const int d = std::abs(int(fill[c]) - int(blank[c]));
    if (d > best) best = d, channel = c;
  }
  return channel;
}

CureMeter::CureMeter(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank, RowReader* next)
    : next_(next), channel_(CureChannel(fill, blank)) {
  fill_ = fill[static_cast<size_t>(channel_)];
  blank_ = blank[static_cast<size_t>(channel_)];
}

void CureMeter::Begin(int64_t width, int64_t height, PixelRect part, int bytesPerPixel) {
  begun_ = true;
  inOrder_ = true;
  bytesPerPixel_ = bytesPerPixel == 1 ? 1 : 4;
  part_ = part.Within(width, height);
  nextRow_ = part_.Y0;
  sum_ = 0;
  if (next_ != nullptr) next_->Begin(width, height, part, bytesPerPixel);
}

void CureMeter::Row(int64_t y, const uint8_t* row) {
  if (next_ != nullptr) next_->Row(y, row);
  if (!begun_ || y != nextRow_ || y >= part_.Y1) {
    inOrder_ = false;
    return;
  }
  ++nextRow_;
  if (fill_ == blank_) return;
  const int64_t n = part_.X1 - part_.X0;
  if (bytesPerPixel_ == 1) {
    sum_ += RowSum(row + part_.X0, n, 1, blank_, fill_);
  } else {
    sum_ += RowSum(row + part_.X0 * 4 + channel_, n, 4, blank_, fill_);
  }
}

double CureMeter::Pixels() const {
  if (fill_ == blank_) return 0;
  return static_cast<double>(sum_) / std::abs(int(fill_) - int(blank_));
}

double CureMeter::Measure(const RGBAView& frame) {
  RowReader* next = next_;
  next_ = nullptr;
  const int bpp = frame.BytesPerPixel == 1 ? 1 : 4;
  const PixelRect part = frame.Drawn.Within(frame.Width, frame.Height);
  Begin(frame.Width, frame.Height, part, bpp);
  const size_t stride = static_cast<size_t>(frame.Width) * static_cast<size_t>(bpp);
  for (int64_t y = part.Y0; y < part.Y1; ++y) Row(y, frame.Pix.data() + static_cast<size_t>(y) * stride);
  next_ = next;
  return Pixels();
}

}  // namespace zorv::img
