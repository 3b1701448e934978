#pragma once

#include <cstdint>
#include <span>

#include "slicer/format/options.h"

namespace zorv::aa {

// Hard edges: snaps every R, G and B value of the frame (4 bytes per pixel,
// R, G, B, A) to the fill's or the blank's value of that channel, whichever is
// nearer; a value exactly half-way goes to blank. Values already equal to one
// of the two are left alone, and alpha is never touched. With a fill brighter
// than the blank (the usual white on black), a value v becomes fill exactly
// when v > floor((fill + blank) / 2), so 128 turns into 255 and 127 into 0.
// Trailing bytes that do not make a whole pixel are left alone. A grey frame
// (bytesPerPixel 1, grey colours) is snapped by the red channel's rule.
void RemoveAA(format::RGBA fill, format::RGBA blank, std::span<uint8_t> frame,
              int bytesPerPixel = 4);

}  // namespace zorv::aa
