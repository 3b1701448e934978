#include "mlog/format_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zorv::mlog {

// Shortest round-trip digits; exponent form when the decimal exponent is below
// -4 or at least 6 ("1e+06", "0.0001", "1.5e-05"), the usual plain form of a
// float in a message.
void AppendFloat(std::string& out, double value, bool single_precision) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "+Inf" : "-Inf");
    return;
  }
  char sci[64];
  auto sci_end = single_precision
                     ? std::to_chars(sci, sci + sizeof sci, static_cast<float>(value),
                                     std::chars_format::scientific)
                           .ptr
                     : std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  std::string_view s(sci, static_cast<size_t>(sci_end - sci));
  int exponent = std::atoi(std::string(s.substr(s.find('e') + 1)).c_str());
  if (value == 0 || (exponent >= -4 && exponent < 6)) {
    char fixed[96];
    auto end = single_precision
                   ? std::to_chars(fixed, fixed + sizeof fixed, static_cast<float>(value),
                                   std::chars_format::fixed)
                         .ptr
                   : std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed).ptr;
    out.append(fixed, end);
  } else {
    out.append(s);
  }
}

}  // namespace zorv::mlog
