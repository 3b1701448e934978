#pragma once

#include <array>
#include <cstdint>

namespace zorv::gl {

// A colour as four single-precision channels, nominally 0..1. Values outside
// that range are fine in arithmetic (lighting sums may exceed 1); they are
// limited only when the colour becomes bytes (NRGBA).
struct Color {
  float R = 0, G = 0, B = 0, A = 0;

  Color Add(Color d) const { return {R + d.R, G + d.G, B + d.B, A + d.A}; }
  Color Mul(Color d) const { return {R * d.R, G * d.G, B * d.B, A * d.A}; }
  Color MulScalar(float s) const { return {R * s, G * s, B * s, A * s}; }
  Color Alpha(float a) const { return {R, G, B, a}; }
  // Channel-wise minimum in double precision: a NaN channel stays NaN, and
  // -0 is the smaller zero.
  Color Min(Color d) const;
  // 8-bit non-premultiplied R, G, B, A: each channel limited to 0..1, times
  // 255 in single precision, truncated. A NaN channel gives 0.
  std::array<uint8_t, 4> NRGBA() const;

  bool operator==(const Color&) const = default;
};

// The colour of a fragment that is not drawn at all (every channel exactly 0).
inline constexpr Color kDiscard{0, 0, 0, 0};

}  // namespace zorv::gl
