#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/layer/polygon.h"

namespace zorv::layer {

// The contour record of a sliced package: one layer's final contours in frame
// pixels, as CBOR (a self-describing binary encoding: every value carries its
// type, every field its name). The record is one map:
//
//   {"Polygon": [{"Points": [X1, Y1, X2, Y2, ...], "Filled": true, "Area": 812.5},
//                ...]}
//
// with the contours in list order (largest area first, as the drawer sorted
// them), each contour's vertices as X and Y in turn, and every number a
// 32-bit float, so a record read back holds exactly the values written.

// Encodes a layer's contours. A coordinate or area that is not a finite
// number is refused, since the reader would refuse the record.
std::pair<std::string, Error> EncodeRecord(const Area& area);

// Decodes one record. The bytes are untrusted: anything but the form above
// (a missing or unknown field, a value of another type, an odd number of
// coordinates, a number that is not finite, a count that promises more than
// the bytes hold, trailing bytes) is refused with the reason, and nothing is
// allocated beyond what the bytes can hold.
std::pair<Area, Error> DecodeRecord(std::string_view bytes);

}  // namespace zorv::layer
