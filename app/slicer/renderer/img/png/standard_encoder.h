#pragma once

#include "base/error.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/img/png/writer.h"

namespace zorv::png {

// Writes the picture with the general-purpose PNG encoder (libspng at its
// default compression, with its own filter choice): as 8-bit RGB when every
// pixel is opaque, else as 8-bit RGBA. Used for pictures that are not layer
// frames, such as the 3D preview.
Error EncodeStandard(Writer& writer, const img::RGBAView& image);

}  // namespace zorv::png
