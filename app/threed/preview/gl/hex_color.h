#pragma once

#include <string_view>

#include "threed/preview/gl/color.h"

namespace zorv::gl {

// The colour written in hexadecimal: 3, 4, 6 or 8 digits (RGB, RGBA, RRGGBB,
// RRGGBBAA), with any number of "#" around them. One-digit components are
// widened (f -> ff). Never fails: reading stops at the first character that
// is not a hex digit, and components not read keep their start values (0 for
// the colours, fully opaque for alpha). Any other length gives opaque black.
Color HexColor(std::string_view text);

}  // namespace zorv::gl
