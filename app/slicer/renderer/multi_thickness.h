#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zorv::renderer {

// One part "H:T" of a multi-thickness text: layers of T micrometres up to
// the model height H in millimetres.
struct ThicknessPart {
  std::string Text;  // the part as written, for messages
  float UpTo_mm = 0;
  float Thickness_um = 0;
};

// A multi-thickness text as the job reads it: "H:T" parts separated by
// commas. A part without ":" is ignored; a field that does not read as a
// finite number counts as 0. Warnings name every part that was ignored,
// misread or adds no layer.
struct MultiThicknessText {
  std::vector<ThicknessPart> Parts;
  std::vector<std::string> Warnings;
};
MultiThicknessText ReadMultiThickness(std::string_view text);

// The layer tops (millimetres above base) of a multi-thickness text over a
// model whose heights run from base up to zmax. A running height starts at
// base and every part adds layers of its thickness while the running height
// is at most zmax and at most the part's H; parts continue where the one
// before stopped. Refused (with an error naming MultiThickness): a part too
// thin to advance a single-precision height, more than maxLayers layers, and
// a schedule that ends more than one of its layers below zmax. An empty
// list without error means the text yields no layer.
std::pair<std::vector<float>, Error> MultiThicknessHeights(const MultiThicknessText& text,
                                                           float base, float zmax,
                                                           int64_t maxLayers);

}  // namespace zorv::renderer
