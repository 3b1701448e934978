// Fuzzes the repair pipeline on hostile meshes: the bytes are read as an STL
// file the way repair mode reads it, then repaired. Whatever the input, the
// repair ends, and what it keeps names only vertices that exist.

#include <cstdint>
#include <string_view>

#include "mesh_input.h"
#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  fuzzing::LoadedMesh m =
      fuzzing::LoadMesh(std::string_view(reinterpret_cast<const char*>(data), size), "stl");
  tri::Tris& mesh = m.engine->Mesh.Tris;
  mesh.TriCount = static_cast<uint32_t>(mesh.T.size() / 3);
  if (mesh.TriCount == 0) return 0;
  try {
    repair::Fixer fixer = repair::NewFixer(mesh);
    fixer.buildNbrs();
    (void)fixer.Fix();
  } catch (const repair::InvariantError&) {
    return 0;  // reported to the user as a stopped repair
  }
  if (mesh.T.size() != 3 * static_cast<size_t>(mesh.TriCount)) __builtin_trap();
  for (uint32_t id : mesh.T) {
    if (id >= mesh.V.size()) __builtin_trap();
  }
  return 0;
}
