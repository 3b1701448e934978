#pragma once

#include <cstddef>
#include <string_view>

namespace zorv::zorvslicer {

// The number of single-character insertions, deletions and substitutions
// that turn a into b (Levenshtein distance), used to suggest the option a
// mistyped word was meant to be.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace zorv::zorvslicer
