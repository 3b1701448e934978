#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zorv::benchmesh {

// A closed, watertight torus lying flat on the plate: major radius 40 mm,
// tube radius 15 mm, centred at (60, 60) with its lowest point at z = 0. The
// tube is cut into a grid of quads, two triangles each, sized so the mesh
// has about the asked number of triangles (the exact count is returned by
// TorusTriangles). Every vertex is shared by six triangles, as in a real
// scanned or CAD mesh.
uint64_t TorusTriangles(uint64_t triangles);

Error WriteTorusSTL(const std::string& path, uint64_t triangles);       // binary
Error WriteTorusASCIISTL(const std::string& path, uint64_t triangles);  // ASCII STL
Error WriteTorusOBJ(const std::string& path, uint64_t triangles);       // "v" and "f" lines

}  // namespace zorv::benchmesh
