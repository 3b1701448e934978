#pragma once

#include <string>

#include "base/error.h"
#include "threed/tri/tris.h"

namespace zorv::bench3mf {

// Loads a binary or ASCII STL file into a store (welded vertices).
Error LoadSTL(const std::string& path, tri::Tris& out);

// Writes the store as a 3MF package in millimetres: one object, one build
// item, its model part deflated as slicers write it.
Error Write3MF(const tri::Tris& t, const std::string& path);

}  // namespace zorv::bench3mf
