#include "zorvslicer/dashes.h"

#include <charconv>

namespace zorv::zorvslicer {

bool IsNegativeNumber(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char first = word[1];
  // Only words that start like a number count; "-inf" or "-nan" would be
  // numbers to from_chars but are option-shaped words here.
  if (!(first >= '0' && first <= '9') && first != '.') return false;
  double value = 0;
  const char* begin = word.data() + 1;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // A value too large for a double is still a number (the option's own
  // check refuses it later).
  return (ec == std::errc() || ec == std::errc::result_out_of_range) && ptr == end;
}

std::vector<std::string> NormalizeDashes(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  bool rest = false;
  for (const std::string& arg : args) {
    if (rest) {
      out.push_back(arg);
      continue;
    }
    if (arg == "--") {
      rest = true;
      out.push_back(arg);
      continue;
    }
    const bool singleDash = arg.size() >= 2 && arg[0] == '-' && arg[1] != '-';
    if (singleDash && !IsNegativeNumber(arg)) {
      out.push_back("-" + arg);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

}  // namespace zorv::zorvslicer
