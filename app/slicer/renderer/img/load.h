#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/img/image.h"

namespace zorv::img {

// Reads a PNG file as an 8-bit RGBA picture. Pictures stored in any other
// colour type or bit depth are converted (logged at Debug level under "IMG").
// On failure the picture is empty and the error names the file.
std::pair<RGBAImage, Error> LoadPix(const std::string& path);

}  // namespace zorv::img
