#include "slicer/renderer/aa/threshold.h"

#include <array>

#include "slicer/renderer/aa/lanes.h"

namespace zorv::aa {
namespace {

// The cut of one channel. Sums of fill and blank above 255 with a large
// percentage, or a negative or undefined percentage, would not fit a byte;
// the cut is held to 0..255 instead.
uint8_t Cut(uint8_t fill, uint8_t blank, float percent) {
  const float t = (static_cast<float>(fill) + static_cast<float>(blank)) * percent / 100.0f;
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return static_cast<uint8_t>(t);
}

}  // namespace

void Threshold(float percent, format::RGBA fill, format::RGBA blank, std::span<uint8_t> frame,
               int bytesPerPixel) {
  using namespace lanes;
  // Alpha has a cut of 0, so no alpha value is ever below it.
  std::array<uint8_t, 4> cut{Cut(fill.R, blank.R, percent), Cut(fill.G, blank.G, percent),
                             Cut(fill.B, blank.B, percent), 0};
  std::array<uint8_t, 4> fc{fill.R, fill.G, fill.B, 0};
  std::array<uint8_t, 4> bc{blank.R, blank.G, blank.B, 0};
  if (bytesPerPixel == 1) {  // every byte is a pixel, with red's rule
    cut.fill(cut[0]);
    fc.fill(fc[0]);
    bc.fill(bc[0]);
  }
  const Bytes t = Repeat(cut), f = Repeat(fc), b = Repeat(bc);

  const size_t whole = bytesPerPixel == 1 ? frame.size() : frame.size() / 4 * 4;
  uint8_t* p = frame.data();
  size_t i = 0;
  for (; i + kBytes <= whole; i += kBytes) {
    const Bytes v = Load(p + i);
    // A fill value stays even when it lies below the cut (a fill darker than
    // the blank); otherwise the solid itself would be erased.
    const Bytes drop = Bits(v < t) & ~Bits(v == b) & ~Bits(v == f);
    Store(p + i, Select(drop, b, v));
  }
  for (; i < whole; ++i) {
    const size_t c = i % 4;
    if (p[i] < cut[c] && p[i] != bc[c] && p[i] != fc[c]) p[i] = bc[c];
  }
}

}  // namespace zorv::aa
