#include "threed/preview/gl/hex_color.h"

#include <array>

#include "base/hex_digit.h"

namespace zorv::gl {
namespace {

// Reads up to `count` components of up to `width` digits each. A component
// that ends early at a non-digit keeps the digits read so far; the reading as
// a whole stops there. Returns how many components were read.
int ReadComponents(std::string_view s, int count, int width, std::array<int, 4>& out) {
  size_t pos = 0;
  for (int k = 0; k < count; ++k) {
    int value = 0, digits = 0;
    while (digits < width && pos < s.size()) {
      const int d = HexDigit(s[pos]);
      if (d < 0) break;
      value = value * 16 + d;
      ++digits;
      ++pos;
    }
    if (digits == 0) return k;
    out[k] = value;
    if (digits < width) return k + 1;
  }
  return count;
}

}  // namespace

Color HexColor(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);

  std::array<int, 4> c{0, 0, 0, 255};
  switch (text.size()) {
    case 3:
    case 4: {
      const int read = ReadComponents(text, static_cast<int>(text.size()), 1, c);
      // Only what was read is widened: an alpha left at its start value is
      // already a full byte.
      for (int k = 0; k < read; ++k) c[k] = c[k] * 16 + c[k];
      break;
    }
    case 6:
      ReadComponents(text, 3, 2, c);
      break;
    case 8:
      ReadComponents(text, 4, 2, c);
      break;
    default:
      break;
  }
  return {static_cast<float>(c[0]) / 255, static_cast<float>(c[1]) / 255,
          static_cast<float>(c[2]) / 255, static_cast<float>(c[3]) / 255};
}

}  // namespace zorv::gl
