// Fuzzes the OBJ reader: whatever the bytes, loading ends and every stored
// triangle names stored vertices.

#include <cstdint>
#include <string_view>

#include "mesh_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  fuzzing::LoadedMesh m =
      fuzzing::LoadMesh(std::string_view(reinterpret_cast<const char*>(data), size), "obj");
  tri::Tris& t = m.engine->Mesh.Tris;
  for (uint32_t id : t.T) {
    if (id >= t.V.size()) __builtin_trap();
  }
  t.SortByZ();
  return 0;
}
