#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// Frame corrections of this package look at 16 bytes (4 pixels) at a time so
// that one rule applies to every byte without a branch per pixel. The
// per-channel constants are repeated in the R, G, B, A order of the frame.
namespace zorv::aa::lanes {

using Bytes = uint8_t __attribute__((vector_size(16)));
using Mask = int8_t __attribute__((vector_size(16)));  // result of a comparison

inline constexpr size_t kBytes = 16;

inline Bytes Load(const uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(uint8_t* p, Bytes v) { std::memcpy(p, &v, sizeof v); }

// The four values of one pixel repeated across the lanes.
inline Bytes Repeat(const std::array<uint8_t, 4>& pixel) {
  Bytes v;
  for (size_t i = 0; i < kBytes; ++i) v[i] = pixel[i % 4];
  return v;
}

inline Bytes Bits(Mask m) { return std::bit_cast<Bytes>(m); }

// a where the mask is set, b elsewhere.
inline Bytes Select(Bytes mask, Bytes a, Bytes b) { return (mask & a) | (~mask & b); }

}  // namespace zorv::aa::lanes
