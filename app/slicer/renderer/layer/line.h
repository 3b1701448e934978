#pragma once

#include <cstdint>
#include <span>

#include "slicer/format/options.h"

namespace zorv::layer {

// Sets every pixel of a one-pixel Bresenham line from (x0, y0) to (x1, y1),
// both ends included, to the colour (all four bytes, no blending; on a grey
// frame of one byte a pixel, its red value). The frame is width x height
// pixels of bytesPerPixel bytes; pixels outside it are skipped, and the work
// is bounded by the frame's size however far the ends lie outside.
void DrawLine(std::span<uint8_t> pix, int64_t width, int64_t height, int64_t x0, int64_t y0,
              int64_t x1, int64_t y1, format::RGBA colour, int bytesPerPixel = 4);

}  // namespace zorv::layer
