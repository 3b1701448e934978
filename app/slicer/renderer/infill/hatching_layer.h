#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "slicer/renderer/dimming/solid.h"

namespace zorv::infill {

// The hatching rule on whole frames in memory, one layer after another. The
// hatching run works on runs and spans instead (layer_store.h, streaks.h),
// with the same outcome for every pixel.

// For every pixel, how many layers in a row it has been solid, up to a cap:
// one byte per pixel instead of the frames of the neighbouring layers.
class Counters {
 public:
  Counters(int64_t width_px, int64_t height_px, uint8_t cap);

  // Adds a layer: a solid pixel's count grows by one unless it is at the
  // cap; any other pixel's count drops to 0.
  void Add(std::span<const uint8_t> frame, dimming::Solid solid);
  void AddRow(const uint8_t* row, int64_t y, dimming::Solid solid);

  uint8_t Cap() const { return cap_; }
  const uint8_t* Row(int64_t y) const { return counts_.data() + y * width_; }
  uint8_t At(int64_t x, int64_t y) const { return counts_[static_cast<size_t>(y * width_ + x)]; }

 private:
  int64_t width_, height_;
  uint8_t cap_;
  std::vector<uint8_t> counts_;
};

// What hatchingLayer needs besides the counters and the frames.
struct LayerShape {
  int64_t width_px = 0, height_px = 0;
  int64_t outer_wall_px = 0;  // solid skin kept along every edge
  dimming::Solid solid;
};

// Hollows one layer's frame in place and adds the layer to the below
// counters. A pixel is hollowed (its R, G and B replaced by the pattern's)
// when it lies at least the outer wall deep inside the solid (the dimmable
// pixels of pixel dimming, with the outer wall as the wall), the below
// counters, taken before this layer is added, are at their cap (the pixel is
// solid in the bottom-cap layers directly below), and the above counters
// are at theirs (solid in the top-cap layers directly above). A cap of 0 sets
// no condition. Alpha is kept. Returns the number of hollowed pixels.
int64_t hatchingLayer(Counters& below, const Counters& above, std::span<uint8_t> frame,
                      std::span<const uint8_t> pattern, const LayerShape& shape);

}  // namespace zorv::infill
