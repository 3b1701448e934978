#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zorv::profile {

// Reads "#rrggbb" (fields of up to two hex digits) or, for a text of exactly
// four characters, "#rgb" (one digit each, so "#fff" is (15, 15, 15)).
// Components start at 255 and reading stops at the first field that does
// not match, so the fields read before it keep their values and the rest
// stay 255. The empty text is white.
std::array<uint8_t, 3> StrToRGB(std::string_view text);

}  // namespace zorv::profile
