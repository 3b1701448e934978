#include "slicer/renderer/mask/offset.h"

#include <algorithm>

namespace zorv::mask {

void Offset(std::span<uint8_t> frame, std::span<const uint8_t> mask) {
  const size_t n = std::min(frame.size(), mask.size()) / 4 * 4;
  uint8_t* f = frame.data();
  const uint8_t* m = mask.data();
  // A plain loop over bytes, alpha put back afterwards, lets the compiler
  // work on 16 bytes at a time.
  for (size_t i = 0; i < n; i += 4) {
    const uint8_t alpha = f[i + 3];
    for (size_t c = 0; c < 4; ++c) {
      f[i + c] = static_cast<uint8_t>(static_cast<uint32_t>(f[i + c]) * m[i + c] / 255);
    }
    f[i + 3] = alpha;
  }
}

}  // namespace zorv::mask
