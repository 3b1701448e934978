#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::mask {

// Loads the light mask for a job: folder + "/mask.png" when the folder is
// given and holds one, else "public/plates/mask.png" in the working
// directory. The picture comes back as RGBA bytes with every byte, alpha
// included, raised by the whole part of 255 * percent / 100 and kept within
// 0..255, so a higher percentage weakens the mask. No file gives no mask
// (empty); an unreadable file gives an empty mask too.
std::vector<uint8_t> Load(const std::string& folder, float percent);

}  // namespace zorv::mask
