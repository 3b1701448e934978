#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::mlog {

// Plain default text form of one logged value: texts as they are, errors as
// their message, numbers in their shortest decimal form, lists as their
// elements separated by single spaces inside square brackets.
void AppendFloat(std::string& out, double value, bool single_precision);

inline void AppendValue(std::string& out, std::string_view v) { out.append(v); }
inline void AppendValue(std::string& out, const std::string& v) { out.append(v); }
inline void AppendValue(std::string& out, const char* v) { out.append(v ? v : ""); }
inline void AppendValue(std::string& out, char v) { out.push_back(v); }
inline void AppendValue(std::string& out, bool v) { out.append(v ? "true" : "false"); }
inline void AppendValue(std::string& out, const Error& v) {
  out.append(v ? v.message() : std::string_view("<nil>"));
}
inline void AppendValue(std::string& out, const std::exception& v) { out.append(v.what()); }
inline void AppendValue(std::string& out, float v) { AppendFloat(out, v, true); }
inline void AppendValue(std::string& out, double v) { AppendFloat(out, v, false); }

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void AppendValue(std::string& out, T v) {
  if constexpr (std::is_signed_v<T>) {
    out.append(std::to_string(static_cast<long long>(v)));
  } else {
    out.append(std::to_string(static_cast<unsigned long long>(v)));
  }
}

template <typename T>
void AppendValue(std::string& out, const std::vector<T>& list) {
  out.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(' ');
    AppendValue(out, list[i]);
  }
  out.push_back(']');
}

}  // namespace zorv::mlog
