/*
 * Runs a reader's load pass over the whole model within the job's open input.
 */
#include "threed/mesh/mesh.h"

namespace zorv::mesh {

Error Mesh::ParseFile(const ParseFunc& parse) {
  if (auto err = Job.OpenFile()) return err;
  // The band (0, 0) asks for the whole model; the returned store is not needed here.
  parse(0, 0);
  Job.CloseFile();
  return {};
}

}  // namespace zorv::mesh
