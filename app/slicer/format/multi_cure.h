#pragma once

#include <cstdint>
#include <vector>

namespace zorv::format {

// Layout of Count copies of the model in one frame (pixels; Gap in mm).
struct MultiCure {
  int64_t StartX = 0, StartY = 0;  // top-left pixel of the model's bounding box
  int64_t Width = 0, Height = 0;   // the bounding box in pixels
  std::vector<int64_t> X, Y;       // top-left pixel of each copy
  float Gap = 0;                   // 0 means 7 mm
  int64_t Count = 0;               // 0 or 1: no copies
};

}  // namespace zorv::format
