#pragma once

#include <string>

#include "base/error.h"

namespace zorv::repair {

// Repair mode: loads the mesh file at path (STL, or OBJ when the path names
// "obj" but not "stl"), repairs it and writes the result as binary STL to
// path + ".repaired.stl". Messages for the user go to standard output.
//
// Returns the failure, if any. An input that cannot be read, or a path that
// names no mesh type, writes nothing; so does a broken internal invariant.
// When a repair step fails, the mesh as far as it got is still written and
// the step's error returned. The output appears complete or not at all.
Error repairSTL(const std::string& path);

}  // namespace zorv::repair
