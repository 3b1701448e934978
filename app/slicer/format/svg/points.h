#pragma once

#include <string_view>
#include <vector>

#include "slicer/format/contour/layer.h"

namespace zorv::svg {

// The attributes of one polygon element that matter.
struct PolygonStruct {
  std::string_view Points;  // the "points" attribute
  std::string_view Fill;    // the "style" attribute
  std::string_view FillAttr;  // the "fill" attribute, used when the style names no fill
};

// Appends the vertices of a points attribute to out: numbers separated by
// white space and/or commas ("0,0 10,0 10,10", "0 0, 10 0", "0,0  10,0 "),
// taken in pairs. Each number is read as a double and narrowed to single
// precision, so NaN, infinities and values beyond float come through as
// non-finite numbers for the caller to refuse. False, with out as it was,
// when something is not a number or a pair is left incomplete.
bool ParsePoints(std::string_view text, std::vector<contour::PointMM>& out);

// Whether the polygon is a solid: its fill, from the style ("fill: white",
// "fill:white;", "stroke: none; fill: #FFFFFF") or else from the fill
// attribute, is white. Anything else, including no fill at all, is a hole.
bool IsSolid(const PolygonStruct& p);

}  // namespace zorv::svg
