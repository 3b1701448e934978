#pragma once

#include <string>

namespace zorv::zorvslicer::testing {

// The bytes of a base64 text (the pictures a layer page carries); characters
// outside the alphabet, padding included, are skipped.
std::string Unbase64(const std::string& text);

}  // namespace zorv::zorvslicer::testing
