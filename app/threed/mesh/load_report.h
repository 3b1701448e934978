#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::mesh {

// What a mesh load had to leave out, reported once at its end under the
// reader's module so the user learns which file was damaged and how.
struct LoadReport {
  uint64_t invalidTriangles = 0;  // a corner had a NaN or infinite coordinate
  uint64_t longLines = 0;         // text lines too long to be read
  uint64_t badFaces = 0;          // OBJ faces naming a vertex that does not exist
  bool readError = false;         // the input could not be read to its end

  void Log(std::string_view module, const std::string& path) const;
};

}  // namespace zorv::mesh
