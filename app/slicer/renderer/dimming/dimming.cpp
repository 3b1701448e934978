#include "slicer/renderer/dimming/dimming.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "slicer/renderer/dimming/dimmable.h"

namespace zorv::dimming {
namespace {

// Dims the chosen pixels of one row. Neighbouring pixels of a solid region
// are nearly always alike, so the last pixel's result is kept and reused.
class RowDimmer {
 public:
  explicit RowDimmer(const std::array<uint8_t, 256>& table) : table_(table) {}

  void Pixel(uint8_t* p) {
    uint32_t in;
    std::memcpy(&in, p, 4);
    if (in != lastIn_) {
      uint8_t b[4];
      std::memcpy(b, &in, 4);
      b[0] = table_[b[0]];
      b[1] = table_[b[1]];
      b[2] = table_[b[2]];
      lastIn_ = in;
      std::memcpy(&lastOut_, b, 4);
    }
    std::memcpy(p, &lastOut_, 4);
  }

  void Row(uint8_t* row, std::span<const uint64_t> bits, uint64_t pattern) {
    for (size_t k = 0; k < bits.size(); ++k) {
      uint64_t w = bits[k] & pattern;
      if (w == 0) continue;
      uint8_t* base = row + k * 64 * 4;
      if (w == ~uint64_t{0}) {
        for (int i = 0; i < 64; ++i) Pixel(base + i * 4);
        continue;
      }
      for (; w != 0; w &= w - 1) Pixel(base + std::countr_zero(w) * 4);
    }
  }

 private:
  const std::array<uint8_t, 256>& table_;
  // All-zero bytes dim to themselves, so this start is a true pair.
  uint32_t lastIn_ = 0, lastOut_ = 0;
};

}  // namespace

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

void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s) {
  if (s.mode == 0 || s.wall_px == 0 || s.layer <= s.skip_layers) return;
  const std::array<uint8_t, 256> table = DimTable(static_cast<float>(s.amount) / 255.0f);
  RowDimmer dim(table);
  DimmableRows rows(frame, width_px, height_px, s.wall_px, Solid::Of(s.fill, s.blank));
  while (rows.Next()) {
    const int64_t y = rows.Row();
    const uint64_t pattern = s.mode == 1 ? CheckerboardBits(y, width_px, s.layer) : ~uint64_t{0};
    dim.Row(frame.data() + static_cast<size_t>(y) * static_cast<size_t>(width_px) * 4,
            rows.Bits(), pattern);
  }
}

}  // namespace zorv::dimming
