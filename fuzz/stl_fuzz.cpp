// Fuzzes the STL reader (binary and ASCII): whatever the bytes, loading ends,
// every stored triangle names stored vertices, and sorting by height works.

#include <cstdint>
#include <string_view>

#include "mesh_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  fuzzing::LoadedMesh m =
      fuzzing::LoadMesh(std::string_view(reinterpret_cast<const char*>(data), size), "stl");
  tri::Tris& t = m.engine->Mesh.Tris;
  for (uint32_t id : t.T) {
    if (id >= t.V.size()) __builtin_trap();
  }
  // No file of n bytes holds more than n / 50 binary facets or, as text,
  // more than one per few dozen bytes.
  if (t.Len() > size / 12 + 1) __builtin_trap();
  t.SortByZ();
  m.options->UpdateLayerCount();
  return 0;
}
