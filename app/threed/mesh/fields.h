#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::mesh {

// Splits a line into fields at runs of white space (space, tab, carriage
// return, vertical tab, form feed). Stores the first max fields in out and
// returns their count, or max + 1 when the line has more than max fields.
size_t SplitFields(std::string_view line, std::string_view* out, size_t max);

// A whole field as a number; false when the field is not a number (a
// trailing letter, an empty field). Values beyond the range come out as
// infinities; "inf" and "nan" are accepted as numbers. A leading '+' is
// allowed.
bool ParseFloat32(std::string_view field, float& value);
bool ParseFloat64(std::string_view field, double& value);
// A whole field as a decimal integer with an optional sign; false when it is
// not one or does not fit.
bool ParseInt64(std::string_view field, int64_t& value);

// A line cut short for a message: at most 60 characters, with "..." when cut.
std::string Excerpt(std::string_view line);

}  // namespace zorv::mesh
