/*
 * Colour channel helpers: a NaN-preserving, sign-aware minimum and conversion of 0..1 floats to
 * bytes.
 */
#include "threed/preview/gl/color.h"

#include <cmath>
#include <limits>

namespace zorv::gl {
namespace {

float Min64(float a, float b) {
  const double x = a, y = b;
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
  // Both zero: -0 from x wins, otherwise y is returned, which is itself -0 when only y is
  // negative.
  if (x == 0 && y == 0) return static_cast<float>(std::signbit(x) ? x : y);
  return static_cast<float>(x < y ? x : y);
}

uint8_t Byte(float c) {
  if (!(c > 0)) return 0;  // below 0, and NaN
  if (c > 1) c = 1;
  // Truncated, not rounded: 0.5 gives 127.5, stored as 127; only exactly 1 reaches 255.
  return static_cast<uint8_t>(c * 255.0f);
}

}  // namespace

Color Color::Min(Color d) const {
  return {Min64(R, d.R), Min64(G, d.G), Min64(B, d.B), Min64(A, d.A)};
}

std::array<uint8_t, 4> Color::NRGBA() const { return {Byte(R), Byte(G), Byte(B), Byte(A)}; }

}  // namespace zorv::gl
