#include "threed/mesh/mesh.h"

namespace zorv::mesh {

Error Mesh::ParseFile(const ParseFunc& parse) {
  if (auto err = Options.OpenFile()) return err;
  parse(0, 0);
  Options.CloseFile();
  return {};
}

}  // namespace zorv::mesh
