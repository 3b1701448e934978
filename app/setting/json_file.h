#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "base/error.h"

namespace zorv::setting {

// The text of a JSON file as this program writes it: indented with one tab
// per level, no line end after the closing bracket.
std::string IndentedJSON(const nlohmann::ordered_json& value);

// Writes value to path in that form. The file appears only complete (it is
// written under a temporary name and renamed), created with permissions 0666
// before the process's mask. A failure is logged under "JSON" and returned.
Error SaveJSON(const std::string& path, const nlohmann::ordered_json& value);

}  // namespace zorv::setting
