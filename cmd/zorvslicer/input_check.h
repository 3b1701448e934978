#pragma once

#include <string>

#include "base/error.h"

namespace zorv::zorvslicer {

// Checks that the input can be read at all before any work starts: it
// exists, is a regular file (not a folder or a device), can be opened for
// reading and is not empty. The error is one line naming the file and the
// reason.
Error CheckInputFile(const std::string& path);

}  // namespace zorv::zorvslicer
