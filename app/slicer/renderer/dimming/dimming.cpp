#include "slicer/renderer/dimming/dimming.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::dimming {
namespace {

bool Active(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
            const Layout& layout) {
  if (s.mode == 0 || s.wall_px == 0 || s.layer <= s.skip_layers) return false;
  return layout.Holds(frame.size(), width_px, height_px);
}

// The pixels of a solid region are nearly all alike, so the last pixel's
// result is kept and reused.
struct Memo {
  const std::array<uint8_t, 256>& table;
  // All-zero bytes dim to themselves, so this start is a true pair.
  uint32_t in = 0, out = 0;

  void Pixel(uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if (v != in) {
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      b[0] = table[b[0]];
      b[1] = table[b[1]];
      b[2] = table[b[2]];
      in = v;
      std::memcpy(&out, b, 4);
    }
    std::memcpy(p, &out, 4);
  }

  // 64 pixels in a row: four at a time while they match the kept pixel.
  void Run64(uint8_t* p) {
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 4, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i same = _mm_cmpeq_epi32(v, _mm_set1_epi32(static_cast<int>(in)));
      if (_mm_movemask_epi8(same) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_set1_epi32(static_cast<int>(out)));
        continue;
      }
      for (int j = 0; j < 4; ++j) Pixel(p + j * 4);
    }
#else
    for (int i = 0; i < 64; ++i) Pixel(p + i * 4);
#endif
  }
};

}  // namespace

void DimRow(uint8_t* row, std::span<const uint64_t> bits, uint64_t pattern,
            const std::array<uint8_t, 256>& table) {
  Memo memo{table};
  for (size_t k = 0; k < bits.size(); ++k) {
    uint64_t w = bits[k] & pattern;
    if (w == 0) continue;
    uint8_t* base = row + k * 64 * 4;
    if (w == ~uint64_t{0}) {
      memo.Run64(base);
      continue;
    }
    for (; w != 0; w &= w - 1) memo.Pixel(base + std::countr_zero(w) * 4);
  }
}

void DimGreyRow(uint8_t* row, std::span<const uint64_t> bits, uint64_t pattern,
                const std::array<uint8_t, 256>& table) {
  for (size_t k = 0; k < bits.size(); ++k) {
    uint64_t w = bits[k] & pattern;
    if (w == 0) continue;
    uint8_t* base = row + k * 64;
    // Inside a solid region the 64 bytes are nearly always one value.
    if (w == ~uint64_t{0}) {
      const uint64_t same = uint64_t{base[0]} * 0x0101010101010101ull;
      uint64_t differ = 0;
      for (int i = 0; i < 64; i += 8) {
        uint64_t v;
        std::memcpy(&v, base + i, 8);
        differ |= v ^ same;
      }
      if (differ == 0) {
        std::memset(base, table[base[0]], 64);
        continue;
      }
    }
    for (; w != 0; w &= w - 1) {
      uint8_t& p = base[std::countr_zero(w)];
      p = table[p];
    }
  }
}

void SetGreyBits(uint8_t* row, std::span<const uint64_t> bits, uint8_t value) {
  for (size_t k = 0; k < bits.size(); ++k) {
    uint64_t w = bits[k];
    if (w == 0) continue;
    uint8_t* base = row + k * 64;
    if (w == ~uint64_t{0}) {
      std::memset(base, value, 64);
      continue;
    }
    // The set bits of a word mostly make one run or two (a solid's edges).
    while (w != 0) {
      const int begin = std::countr_zero(w);
      const int length = std::countr_one(w >> begin);
      std::memset(base + begin, value, static_cast<size_t>(length));
      if (begin + length >= 64) break;
      w &= ~uint64_t{0} << (begin + length);
    }
  }
}

std::array<uint8_t, 256> DimTable(float factor) {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    const float d = static_cast<float>(v) * factor;
    t[v] = !(d > 0) ? 0 : d >= 255 ? 255 : static_cast<uint8_t>(d);
  }
  return t;
}

uint64_t CheckerboardBits(int64_t y, int64_t width_px, int64_t layer) {
  // Parity of the row's first pixel index, and whether the row matches the
  // layer; the chosen columns then have one parity.
  const bool firstOdd = ((y & 1) & (width_px & 1)) != 0;
  const bool sameParity = ((y ^ layer) & 1) == 0;
  // Chosen: (index even) == sameParity, index parity = firstOdd ^ (x odd).
  const bool oddColumns = firstOdd == sameParity;
  return oddColumns ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
}

RowDimming::RowDimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px,
                       const Settings& s, const Layout& layout)
    : frame_(frame),
      width_(width_px),
      height_(std::max<int64_t>(height_px, 0)),
      settings_(s),
      layout_(layout),
      rows_(Active(frame, width_px, height_px, s, layout) ? frame : std::span<uint8_t>(),
            width_px, height_px, s.wall_px, Solid::Of(s.fill, s.blank), layout),
      active_(Active(frame, width_px, height_px, s, layout)) {
  if (active_) table_ = DimTable(static_cast<float>(s.amount) / 255.0f);
  const int grey = GreyValue(Solid::Of(s.fill, s.blank));
  dimmedGrey_ = table_[static_cast<uint8_t>(std::max(grey, 0))];
}

bool RowDimming::Step() {
  if (!active_ || !rows_.Next()) {
    active_ = false;
    finished_ = height_;
    return false;
  }
  const int64_t y = rows_.Row();
  finished_ = y + 1;
  if (!rows_.AnyBits()) {
    lastRow_ = -1;  // nothing dimmed in it
    return true;
  }
  const uint64_t pattern =
      settings_.mode == 1 ? CheckerboardBits(y, width_, settings_.layer) : ~uint64_t{0};
  const auto bits = rows_.Bits();
  // Words outside [w0, w1) stay 0 in every row.
  const size_t w0 = rows_.WordBegin(), w1 = rows_.WordEnd();
  dimmed_.resize(bits.size());
  for (size_t k = w0; k < w1; ++k) dimmed_[k] = bits[k] & pattern;
  const std::span<const uint64_t> part = std::span<const uint64_t>(dimmed_).subspan(w0, w1 - w0);
  uint8_t* row = frame_.data() + static_cast<size_t>(y) * layout_.RowBytes(width_);
  if (layout_.bytes_per_pixel == 1) {
    // A dimmable pixel is solid, so on a grey frame it holds the fill's
    // byte: every one becomes the same value, with no need to read it.
    SetGreyBits(row + w0 * 64, part, dimmedGrey_);
  } else {
    DimRow(row + w0 * 64 * 4, part, ~uint64_t{0}, table_);
  }
  lastRow_ = y;
  return true;
}

void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
             const Layout& layout) {
  RowDimming dim(frame, width_px, height_px, s, layout);
  while (dim.Step()) {
  }
}

}  // namespace zorv::dimming
