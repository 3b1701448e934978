#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "threed/tri/vertex.h"

namespace zorv::tri {

// Key rules of the vertex de-duplication map: two positions are one key
// exactly when all three components compare equal as floats. So +0 and -0
// are the same key (both hash as +0), and a NaN component never matches
// anything, not even itself.
struct VertexEq {
  bool operator()(const Vertex& a, const Vertex& b) const {
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
  }
};

struct VertexHash {
  static uint32_t Bits(float f) {
    // Folding -0 into +0 keeps equal keys on equal hashes.
    return f == 0 ? 0u : std::bit_cast<uint32_t>(f);
  }
  // Two rounds of a 64x64->128 multiply-fold: cheap, and it spreads every
  // input bit over the high bits (the table's bucket) and the low seven
  // bits (its control byte).
  static uint64_t Mix(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
  }
  size_t operator()(const Vertex& v) const {
    const uint64_t xy = (static_cast<uint64_t>(Bits(v.Y)) << 32) | Bits(v.X);
    const uint64_t h = Mix(xy ^ 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull);
    return static_cast<size_t>(Mix(h ^ Bits(v.Z), 0x94D049BB133111EBull));
  }
};

}  // namespace zorv::tri
