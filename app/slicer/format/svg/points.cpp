/*
 * Turns the text of one polygon element's attributes into vertices and a solid-or-hole verdict.
 * ParsePoints walks the points text with fast_float, holds the first number of each pair until its
 * partner arrives, and shrinks out back to its old size on any failure. IsSolid looks for a fill
 * in the style text first, through StyleFill, and uses the fill attribute only when the style
 * declares none. IsWhite accepts three spellings in any letter case after trimming.
 */
#include "slicer/format/svg/points.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace zorv::svg {
namespace {

// Commas separate numbers in a points list, but Trim never strips them from a colour.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsWhite(std::string_view colour) {
  colour = Trim(colour);
  return EqualNoCase(colour, "white") || EqualNoCase(colour, "#fff") ||
         EqualNoCase(colour, "#ffffff");
}

// The value of the last fill declaration of a style text, if any (the last
// one wins, as in CSS).
bool StyleFill(std::string_view style, std::string_view& value) {
  bool found = false;
  while (!style.empty()) {
    // Without a ';' find gives npos, which min turns into the whole rest. For
    // "stroke:none;fill:white" the first pass takes "stroke:none" and the second takes
    // "fill:white" and empties style.
    const size_t end = std::min(style.find(';'), style.size());
    const std::string_view decl = style.substr(0, end);
    style.remove_prefix(std::min(end + 1, style.size()));
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    if (!EqualNoCase(Trim(decl.substr(0, colon)), "fill")) continue;
    // The value keeps its leading spaces, which IsWhite trims. A later fill declaration overwrites
    // it, so the last one wins.
    value = decl.substr(colon + 1);
    found = true;
  }
  return found;
}

// A double narrowed to single precision; beyond float's range it becomes an
// infinity (a plain conversion would be undefined there).
float Narrow(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN fails both comparisons and passes through the cast as NaN.
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace

bool ParsePoints(std::string_view text, std::vector<contour::PointMM>& out) {
  const size_t before = out.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  float pending = 0;
  bool half = false;
  for (;;) {
    while (p < end && IsSeparator(*p)) ++p;
    if (p == end) break;
    // SVG numbers may carry a plus sign, which from_chars does not take.
    const char* start = (*p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+') ? p + 1 : p;
    double v;
    const auto r = fast_float::from_chars(start, end, v);
    // A number beyond double's range is taken rather than refused, so the caller decides about it.
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
      out.resize(before);
      return false;
    }
    p = r.ptr;
    const float f = Narrow(v);
    // For "0,0 10,0 10" this pushes (0,0) and (10,0), then holds 10 with half still set. The check
    // after the loop therefore drops both points and fails.
    if (half) {
      out.push_back({pending, f});
    } else {
      pending = f;
    }
    half = !half;
  }
  if (half) {
    out.resize(before);
    return false;
  }
  return true;
}

bool IsSolid(const PolygonStruct& p) {
  std::string_view fill;
  // Once the style names a fill, the fill attribute is ignored, even when the style's fill is not
  // white.
  if (StyleFill(p.Fill, fill)) return IsWhite(fill);
  return IsWhite(p.FillAttr);
}

}  // namespace zorv::svg
