#pragma once

// SLC files built in memory for tests: the header text, the reserved block,
// a sampling table, then layers of boundaries, little-endian.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::testing {

struct SlcBoundary {
  std::vector<std::array<float, 2>> Points;
  uint32_t Gaps = 0;
};

struct SlcLayer {
  float Z = 0;
  std::vector<SlcBoundary> Boundaries;
};

inline void Put32(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
inline void PutF(std::string& s, float v) { Put32(s, std::bit_cast<uint32_t>(v)); }

// The header up to and with its end bytes, the reserved block and a sampling
// table of `entries` entries.
inline std::string SlcHeader(uint8_t entries = 1) {
  std::string s = "-SLCVER 2.0 -UNIT MM -TYPE PART -PACKAGE test -EXTENTS 0,10 0,10 0,1";
  s += "\r\n\x1a";
  s.append(256, '\0');
  s.push_back(static_cast<char>(entries));
  for (uint8_t e = 0; e < entries; ++e) {
    PutF(s, 0.0f);   // minimum Z
    PutF(s, 0.1f);   // layer thickness
    PutF(s, 0.0f);   // line width compensation
    PutF(s, 0.0f);   // reserved
  }
  return s;
}

inline void PutBoundary(std::string& s, const SlcBoundary& b) {
  Put32(s, static_cast<uint32_t>(b.Points.size()));
  Put32(s, b.Gaps);
  for (const auto& p : b.Points) {
    PutF(s, p[0]);
    PutF(s, p[1]);
  }
  s.append(size_t{b.Gaps} * 8, '\x55');
}

inline void PutLayer(std::string& s, const SlcLayer& l) {
  PutF(s, l.Z);
  Put32(s, static_cast<uint32_t>(l.Boundaries.size()));
  for (const auto& b : l.Boundaries) PutBoundary(s, b);
}

inline void PutEnd(std::string& s, float z = 0) {
  PutF(s, z);
  Put32(s, 0xFFFFFFFF);
}

inline std::string SlcFile(const std::vector<SlcLayer>& layers, bool endMarker = true) {
  std::string s = SlcHeader();
  for (const auto& l : layers) PutLayer(s, l);
  if (endMarker) PutEnd(s, layers.empty() ? 0 : layers.back().Z);
  return s;
}

// A square from (x0, y0) to (x1, y1), counter-clockwise (a solid) or
// clockwise (a hole), closed by repeating its first point as CAD exports do.
inline SlcBoundary SlcSquare(float x0, float y0, float x1, float y1, bool ccw = true) {
  SlcBoundary b;
  if (ccw) {
    b.Points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  } else {
    b.Points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  }
  return b;
}

}  // namespace zorv::testing
