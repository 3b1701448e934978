#pragma once

#include <cstdint>

#include "slicer/renderer/infill/span_rows.h"

namespace zorv::infill {

// The pixels of a layer that lie at least the outer wall deep inside its
// solid, from the layer's solid pixels: the pixels pixel dimming would dim
// with the outer wall as its wall (dimming::DimmableRows, whose rule this
// follows to the pixel: a pixel qualifies when the whole (2R + 1)-square
// around it is solid and inside the frame, within the scanned region of
// whole cells). Works on spans, so a frame of small parts costs little.
SpanRows DeepPixels(const SpanRows& solid, int64_t width_px, int64_t height_px,
                    int64_t outer_wall_px);

}  // namespace zorv::infill
