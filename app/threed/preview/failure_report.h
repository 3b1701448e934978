#pragma once

#include <string_view>

namespace zorv::preview {

// Writes "3D preview generator has been failed and terminated" and the
// failure's description as one line, with the local date and time in front,
// to the error stream, followed by the calling thread's stack.
void ReportFailure(std::string_view description);

}  // namespace zorv::preview
