#pragma once

#include <cstdint>
#include <span>

#include "slicer/format/light_mask.h"
#include "slicer/renderer/img/image.h"

namespace zorv::mask {

// Multiplies the frame by the mask, pixel by pixel: each of R, G and B
// becomes frame * mask / 255 (whole part), so a mask value of 255 keeps the
// light, 128 halves it and 0 blanks it. Alpha is not changed. Only the pixels
// present in both buffers are touched; an empty mask changes nothing. The
// job refuses a mask of another size before any frame is drawn (LoadFor).
void Offset(std::span<uint8_t> frame, std::span<const uint8_t> mask);

// The same over the pixels of `part` only, for a frame of width_px x
// height_px pixels of bytesPerPixel bytes (4 for RGBA, or 1 for grey) and an
// RGBA mask of the same size. A grey frame's byte is multiplied by the mask
// pixel's R: the job draws grey frames only under a grey mask. Nothing
// happens when the mask or the frame holds fewer bytes than such a frame.
void Offset(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, int bytesPerPixel,
            std::span<const uint8_t> mask, img::PixelRect part);

// The same with the job's mask as it holds it: a grey mask's rows are read
// as its one byte a pixel, or a run at a time (one factor for the run's
// pixels); a coloured one as RGBA. Nothing happens when the mask is not of
// width_px x height_px, or the frame holds fewer bytes than such a frame.
void Offset(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, int bytesPerPixel,
            const format::LightMask& mask, img::PixelRect part);

// One row of that: columns [x0, x1) of row y, whose bytes start at row (the
// row's first pixel), for a caller that has the row at hand. Columns outside
// the mask are left alone, as is a row below it.
void OffsetRow(uint8_t* row, int64_t y, int64_t x0, int64_t x1, int bytesPerPixel,
               const format::LightMask& mask);

}  // namespace zorv::mask
