#pragma once

#include <cstdint>
#include <span>

#include "slicer/format/options.h"

namespace zorv::aa {

// Drops faint edge values: for each of R, G and B the cut is
// t = (fill + blank) * percent / 100, truncated and held to 0..255; a value
// below t becomes the blank's value, unless it already is the blank's or the
// fill's value. Alpha is never touched. With white fill and black blank and
// percent 10, t is 25: 24 turns into 0 and 25 stays.
// A grey frame (bytesPerPixel 1, grey colours) is cut by the red channel's
// rule.
void Threshold(float percent, format::RGBA fill, format::RGBA blank, std::span<uint8_t> frame,
               int bytesPerPixel = 4);

}  // namespace zorv::aa
