#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zorv::e2e {

// A closed tube standing on the plate: its outline is a rounded star (a
// circle of radius Outer whose radius swings by Lobe, Lobes times around),
// its hole a circle of radius Inner, and the whole cross-section turns by
// Twist radians from bottom to top. Around samples each ring, Rings bands
// make up the height; the walls are split into triangles, the bottom and the
// top are rings of quads between outline and hole. All lengths in
// millimetres; the lowest point is at z = 0, the axis at (0, 0).
struct TwistedTube {
  double Outer = 12, Lobe = 1.5, Inner = 5, Height = 30, Twist = 1.5707963267948966;
  int Lobes = 6;
  int Around = 96, Rings = 56;

  uint64_t Triangles() const;
  // Binary STL, written as it is generated.
  Error WriteSTL(const std::string& path) const;
};

// The example model shipped in examples/: about 20 000 triangles, 30 mm tall.
TwistedTube ExampleModel();

// The benchmark model: 50 mm tall, Around and Rings chosen for about the
// asked number of triangles.
TwistedTube BenchModel(uint64_t triangles);

}  // namespace zorv::e2e
