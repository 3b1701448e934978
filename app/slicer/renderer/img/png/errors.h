#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::png {

inline constexpr std::string_view kFormatErrorPrefix = "png: invalid format: ";
inline constexpr std::string_view kUnsupportedErrorPrefix = "png: unsupported feature: ";

// The file or picture is not valid PNG (or cannot be written as PNG).
inline Error FormatError(std::string_view detail) {
  std::string text(kFormatErrorPrefix);
  text.append(detail);
  return Error(std::move(text));
}

// Valid PNG, but something this codec does not handle.
inline Error UnsupportedError(std::string_view detail) {
  std::string text(kUnsupportedErrorPrefix);
  text.append(detail);
  return Error(std::move(text));
}

}  // namespace zorv::png
