#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/img/png/decode.h"

namespace zorv::img {

// Reads a PNG file as an 8-bit RGBA picture. Pictures stored in any other
// colour type or bit depth are converted (logged at Debug level under "IMG").
// On failure the picture is empty and the error names the file.
// limits bound the picture's size: a caller that knows the frame size passes
// it, so no larger picture is ever decoded.
std::pair<RGBAImage, Error> LoadPix(const std::string& path, const png::Limits& limits = {});

}  // namespace zorv::img
