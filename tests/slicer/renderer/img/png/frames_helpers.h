#pragma once

// Frames for tests and benchmarks of the frame encoder, drawn with simple
// signed-distance shapes so edges carry anti-aliased grey values as real
// layers do.

#include <cstdint>

#include "slicer/renderer/img/image.h"

namespace zorv::png::testing {

// All black, opaque.
img::RGBAImage BlankFrame(int64_t width, int64_t height);
// A small part: a disc of about 6% of the frame height with a square hole.
img::RGBAImage SmallPartFrame(int64_t width, int64_t height);
// A large part with holes: a rounded rectangle over about 30% of the frame,
// with round holes of several sizes.
img::RGBAImage LargePartFrame(int64_t width, int64_t height);
// A hollowed part filled with a honeycomb: hexagonal cells with thin walls
// inside a large rounded rectangle.
img::RGBAImage HoneycombFrame(int64_t width, int64_t height);
// Every byte random (alpha too): the worst case for any compressor.
img::RGBAImage NoiseFrame(int64_t width, int64_t height, uint32_t seed);

}  // namespace zorv::png::testing
