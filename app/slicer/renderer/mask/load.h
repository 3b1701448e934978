#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "slicer/format/light_mask.h"

namespace zorv::mask {

// Loads the light mask for a job: folder + "/mask.png" when the folder is
// given and holds one, else "public/plates/mask.png" in the working
// directory. The picture comes back with every byte of its RGBA pixels, alpha
// included, raised by the whole part of 255 * percent / 100 and kept within
// 0..255, so a higher percentage weakens the mask. It is read a row at a
// time into the mask's own holding (one byte a pixel, or runs, for a grey
// picture). No file gives no mask (empty); an unreadable file gives an empty
// mask too.
format::LightMask Load(const std::string& folder, float percent);

// The mask of a job whose frames are width_px x height_px, looked up and
// lifted as Load does. Every frame is multiplied by it pixel for pixel, so a
// picture of another size is refused, with an error naming the file and both
// sizes; its header is read first, so a picture of the wrong size is never
// decoded. A mask file that exists but cannot be read is refused too (it
// would otherwise vanish from every frame without a word). No mask file at
// all gives no mask and no error.
std::pair<format::LightMask, Error> LoadFor(const std::string& folder, float percent,
                                               int64_t width_px, int64_t height_px);

// Checks that a mask picture of mask_w x mask_h pixels fits frames of
// width_px x height_px; the error names the file and both sizes.
Error CheckSize(const std::string& path, int64_t mask_w, int64_t mask_h, int64_t width_px,
                int64_t height_px);

}  // namespace zorv::mask
