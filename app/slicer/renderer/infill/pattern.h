#pragma once

#include <cstdint>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::infill {

// The honeycomb infill: on a blank picture, columns of flat-topped hexagons
// g pixels high and o = 1.15 g wide, joined to the next column by
// horizontal bars at mid height, every line `line_width_px` wide in the fill
// colour (anti-aliased).
std::vector<uint8_t> hexagonGenerate(int64_t width_px, int64_t height_px, format::RGBA fill,
                                     int64_t line_width_px, int64_t gap_px, format::RGBA blank);

// Rows [y0, y0 + rows) of hexagonGenerate's picture, the same bytes, drawn
// without the rest of the picture.
std::vector<uint8_t> HoneycombRows(int64_t width_px, int64_t height_px, int64_t y0, int64_t rows,
                                   format::RGBA fill, int64_t line_width_px, int64_t gap_px,
                                   format::RGBA blank);

// What replaces a hollowed pixel: the honeycomb for type 1, plain blank for
// type 2. Other types have no pattern (empty).
std::vector<uint8_t> Pattern(uint8_t type, int64_t width_px, int64_t height_px,
                             format::RGBA fill, int64_t line_width_px, int64_t gap_px,
                             format::RGBA blank);

}  // namespace zorv::infill
