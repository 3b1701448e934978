#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::png {

// Copies R, G, B of `pixels` RGBA pixels to `rgb` (3 bytes per pixel), dropping
// alpha. Writes exactly 3 * pixels bytes. Uses SSSE3 byte shuffles when the
// processor has them, 16 pixels per step.
void RGBAToRGB(const uint8_t* rgba, size_t pixels, uint8_t* rgb);

// Writes the stored form of `rows` frame rows starting at row `firstRow`: for
// each row the filter byte 0 followed by the row's R, G, B bytes. `out` must
// hold rows * (3 * width + 1) bytes.
void WriteFilteredRows(const uint8_t* rgba, size_t width, size_t firstRow, size_t rows,
                       uint8_t* out);

}  // namespace zorv::png
