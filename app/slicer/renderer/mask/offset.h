#pragma once

#include <cstdint>
#include <span>

namespace zorv::mask {

// Multiplies the frame by the mask, pixel by pixel: each of R, G and B
// becomes frame * mask / 255 (whole part), so a mask value of 255 keeps the
// light, 128 halves it and 0 blanks it. Alpha is not changed. Only the pixels
// present in both buffers are touched; an empty mask changes nothing. The
// job refuses a mask of another size before any frame is drawn (LoadFor).
void Offset(std::span<uint8_t> frame, std::span<const uint8_t> mask);

}  // namespace zorv::mask
