#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::img {

// Asks for the bytes [p, p + n) to be brought into the cache ahead of their
// reading. A frame's rows are read one after the other, but each row's drawn
// columns lie pages apart from the last, where the processor's own
// look-ahead stops, so a correction asks for the next row's drawn columns
// while it works on this one.
inline void ReadAhead(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += 64) __builtin_prefetch(p + i);
}

}  // namespace zorv::img
