#pragma once

#include <cstdint>
#include <string>

namespace zorv::zorvslicer {

// Renames the frames 1.png ... n.png in folder so that every number has as
// many digits as n (with n = 120: 1.png -> 001.png, 120.png stays). Missing
// frames are skipped; other files ("3d.png", "5-1.png") are not touched.
void ZeroPadFrames(const std::string& folder, int64_t layerCount);

// The name ZeroPadFrames gives the file named name: i.png (i from 1 to the
// layer count, written without leading zeros) padded to the count's digits;
// every other name unchanged.
std::string PaddedFrameName(const std::string& name, int64_t layerCount);

}  // namespace zorv::zorvslicer
