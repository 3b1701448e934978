#include "slicer/renderer/mask/offset.h"

#include <algorithm>
#include <cstring>

namespace zorv::mask {
namespace {

// frame * mask / 255, whole part, for products up to 255 * 255: exact
// without a division.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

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

}  // namespace zorv::mask
