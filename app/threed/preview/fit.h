#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "slicer/renderer/img/image.h"
#include "threed/preview/trim.h"

namespace zorv::preview {

// The size a crop of width x height is scaled to: as large as fits into
// Width x Height with its proportions kept, so it touches one of the two
// limits. The other side is rounded to the nearest pixel, at least 1.
std::pair<int, int> FitSize(int width, int height);

// Cuts the columns Left..Right-1 and rows Top..Bottom-1 out of an RGBA
// picture that is `width` pixels wide and scales them to FitSize with a
// bilinear (tent) filter weighted by alpha. An empty cut gives an empty
// picture.
img::RGBAImage CropAndFit(std::span<const uint8_t> pix, int width, Rect crop);

}  // namespace zorv::preview
