#pragma once

#include <cstdint>
#include <cstring>

#include "slicer/format/options.h"

namespace zorv::dimming {

// Which pixels count as solid resin: those that carry the fill colour in
// every colour channel in which the fill and the blank colour differ.
// Channels in which the two colours agree tell nothing and are ignored, so a
// grey or coloured fill works as well as white. When the two colours are the
// same, no pixel counts as solid. Anti-aliased edge pixels, masked and dimmed
// pixels are not solid: they no longer carry the fill colour.
struct Solid {
  uint32_t mask = 0;   // 0xFF in the bytes of the deciding channels (frame byte order)
  uint32_t value = 0;  // the fill colour's bytes in those channels
  bool any = false;    // false when fill and blank agree in R, G and B

  static Solid Of(format::RGBA fill, format::RGBA blank) {
    const uint8_t m[4] = {static_cast<uint8_t>(fill.R != blank.R ? 0xFF : 0),
                          static_cast<uint8_t>(fill.G != blank.G ? 0xFF : 0),
                          static_cast<uint8_t>(fill.B != blank.B ? 0xFF : 0), 0};
    const uint8_t v[4] = {static_cast<uint8_t>(fill.R & m[0]), static_cast<uint8_t>(fill.G & m[1]),
                          static_cast<uint8_t>(fill.B & m[2]), 0};
    Solid s;
    std::memcpy(&s.mask, m, 4);
    std::memcpy(&s.value, v, 4);
    s.any = s.mask != 0;
    return s;
  }

  // The pixel whose 4 bytes start at p.
  bool operator()(const uint8_t* p) const {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return any && (w & mask) == value;
  }
};

}  // namespace zorv::dimming
