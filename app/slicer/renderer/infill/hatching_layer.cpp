#include "slicer/renderer/infill/hatching_layer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "slicer/renderer/dimming/dimmable.h"

namespace zorv::infill {

Counters::Counters(int64_t width_px, int64_t height_px, uint8_t cap)
    : width_(std::max<int64_t>(width_px, 0)),
      height_(std::max<int64_t>(height_px, 0)),
      cap_(cap),
      counts_(static_cast<size_t>(width_ * height_), 0) {}

void Counters::AddRow(const uint8_t* row, int64_t y, dimming::Solid solid) {
  uint8_t* c = counts_.data() + y * width_;
  const uint8_t cap = cap_;
  for (int64_t x = 0; x < width_; ++x) {
    uint32_t w;
    std::memcpy(&w, row + x * 4, 4);
    const bool on = solid.any && (w & solid.mask) == solid.value;
    const uint8_t grown = static_cast<uint8_t>(c[x] + (c[x] < cap));
    c[x] = on ? grown : 0;
  }
}

void Counters::Add(std::span<const uint8_t> frame, dimming::Solid solid) {
  if (frame.size() < counts_.size() * 4) return;
  for (int64_t y = 0; y < height_; ++y) AddRow(frame.data() + y * width_ * 4, y, solid);
}

int64_t hatchingLayer(Counters& below, const Counters& above, std::span<uint8_t> frame,
                      std::span<const uint8_t> pattern, const LayerShape& shape) {
  const int64_t w = shape.width_px, h = shape.height_px;
  const size_t bytes = static_cast<size_t>(std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0)) * 4;
  if (w <= 0 || h <= 0 || frame.size() < bytes) return 0;
  const bool patterned = pattern.size() >= bytes;
  const size_t stride = static_cast<size_t>(w) * 4;
  std::vector<uint64_t> hollow(dimming::WordsFor(w));
  int64_t count = 0;

  // The scanner reads each row before it hands it out, and rows it does not
  // hand out are never changed, so every row is added to the below counters
  // as it was drawn: untouched rows as they come, handed-out rows after
  // their test and before they are hollowed.
  int64_t added = 0;
  dimming::DimmableRows rows(frame, w, h, shape.outer_wall_px, shape.solid);
  while (rows.Next()) {
    const int64_t y = rows.Row();
    for (; added < y; ++added) below.AddRow(frame.data() + added * stride, added, shape.solid);
    uint8_t* row = frame.data() + y * stride;
    const uint8_t* b = below.Row(y);
    const uint8_t* a = above.Row(y);
    const auto deep = rows.Bits();
    for (size_t k = 0; k < deep.size(); ++k) {
      uint64_t chosen = 0;
      for (uint64_t bits = deep[k]; bits != 0; bits &= bits - 1) {
        const int bit = std::countr_zero(bits);
        const size_t x = k * 64 + static_cast<size_t>(bit);
        if (b[x] == below.Cap() && a[x] == above.Cap()) chosen |= uint64_t{1} << bit;
      }
      hollow[k] = chosen;
    }
    below.AddRow(row, y, shape.solid);
    added = y + 1;
    if (!patterned) continue;
    const uint8_t* p = pattern.data() + y * stride;
    for (size_t k = 0; k < hollow.size(); ++k) {
      for (uint64_t bits = hollow[k]; bits != 0; bits &= bits - 1) {
        const size_t x = k * 64 + static_cast<size_t>(std::countr_zero(bits));
        std::memcpy(row + x * 4, p + x * 4, 3);
        ++count;
      }
    }
  }
  for (; added < h; ++added) below.AddRow(frame.data() + added * stride, added, shape.solid);
  return count;
}

}  // namespace zorv::infill
