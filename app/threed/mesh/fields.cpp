/*
 * Splits lines into white-space fields as views into the line, and parses whole fields as numbers:
 * floats through fast_float, integers through std::from_chars, both after DropPlus. Each parse
 * refuses a field with anything left after the number. Excerpt trims a line for messages.
 */
#include "threed/mesh/fields.h"

#include <fast_float/fast_float.h>

#include <charconv>

namespace zorv::mesh {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// from_chars takes no '+' sign; a single one in front of a digit, a dot or
// a letter is dropped.
std::string_view DropPlus(std::string_view f) {
  // "++5" and "+-5" keep their first sign, so the parse fails; a lone "+" is kept and fails as
  // well.
  if (f.size() > 1 && f[0] == '+' && f[1] != '+' && f[1] != '-') f.remove_prefix(1);
  return f;
}

template <typename T>
bool ParseFloat(std::string_view field, T& value) {
  field = DropPlus(field);
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  const auto r = fast_float::from_chars(field.data(), end, value);
  // r.ptr == end rejects a partial parse such as "1.5x".
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

size_t SplitFields(std::string_view line, std::string_view* out, size_t max) {
  size_t n = 0;
  size_t i = 0;
  const size_t len = line.size();
  while (i < len) {
    while (i < len && IsSpace(line[i])) ++i;
    if (i == len) break;
    const size_t b = i;
    while (i < len && !IsSpace(line[i])) ++i;
    // Scanning stops at the first field past max, so a long line costs no more than max fields,
    // and out is never written past max.
    if (n == max) return max + 1;  // the callers only ask "more than max?"
    out[n++] = line.substr(b, i - b);
  }
  return n;
}

bool ParseFloat32(std::string_view field, float& value) { return ParseFloat(field, value); }
bool ParseFloat64(std::string_view field, double& value) { return ParseFloat(field, value); }

bool ParseInt64(std::string_view field, int64_t& value) {
  field = DropPlus(field);
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  const auto r = std::from_chars(field.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

std::string Excerpt(std::string_view line) {
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  if (line.size() <= 60) return std::string(line);
  // 57 characters plus the three dots make exactly 60.
  return std::string(line.substr(0, 57)) + "...";
}

}  // namespace zorv::mesh
