#include "profile/color.h"

#include <cstddef>

#include "base/hex_digit.h"

namespace zorv::profile {

std::array<uint8_t, 3> StrToRGB(std::string_view text) {
  std::array<uint8_t, 3> rgb{255, 255, 255};
  if (text.empty() || text[0] != '#') return rgb;
  const size_t width = text.size() == 4 ? 1 : 2;
  size_t at = 1;
  for (uint8_t& component : rgb) {
    int value = 0;
    size_t digits = 0;
    while (digits < width && at < text.size()) {
      const int d = HexDigit(text[at]);
      if (d < 0) break;
      value = value * 16 + d;
      ++digits;
      ++at;
    }
    if (digits == 0) break;  // this field does not match: it and the rest stay 255
    component = static_cast<uint8_t>(value);
  }
  return rgb;
}

}  // namespace zorv::profile
