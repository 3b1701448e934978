#pragma once

#include "slicer/format/buffered_reader.h"

namespace zorv::stl {

// Tells a binary STL from an ASCII one. Consumes the first five bytes: a
// file that does not start with "solid" is binary. One that does is binary
// too when a byte of 0x80 or above shows in the rest of the read buffer,
// skipping its first 1000 bytes when it holds more (an ASCII header line may
// carry any name). Shorter files are binary.
bool IsBinary(format::BufferedReader& r);

}  // namespace zorv::stl
