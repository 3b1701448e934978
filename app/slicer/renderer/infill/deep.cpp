#include "slicer/renderer/infill/deep.h"

#include <algorithm>
#include <vector>

#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/dimming/rows.h"

namespace zorv::infill {

SpanRows DeepPixels(const SpanRows& solid, int64_t w, int64_t h, int64_t wall) {
  SpanRows out;
  if (w <= 0 || h <= 0) return out;
  const auto [c, r] = dimming::CellsFor(wall);
  // A square wider or taller than the frame never fits inside it.
  if (r >= w || r >= h) {
    out.EndRowsTo(h);
    return out;
  }
  const int64_t x0 = 3 * c, x1 = (w / c - 2) * c;
  const int64_t y0 = 3 * c, y1 = (h / c - 2) * c;
  // Rows whose square reaches below the frame hold no deep pixel.
  const int64_t rowEnd = std::min(y1, h - r);
  if (x0 >= x1 || y0 >= rowEnd) {
    out.EndRowsTo(h);
    return out;
  }
  const int64_t length = 2 * r + 1;
  const size_t words = dimming::WordsFor(w);
  std::vector<uint64_t> region(words, 0), eroded(words, 0), anded(words, 0);
  dimming::SetBits(region.data(), x0, x1);
  dimming::WindowAnd window(length, words);
  // Rows that are read: those inside some square of the region.
  const int64_t first = std::max<int64_t>(y0 - r, 0), last = rowEnd - 1 + r;
  for (int64_t t = first; t <= last; ++t) {
    // Across: a pixel passes when its solid span reaches R pixels to either
    // side of it.
    std::fill(eroded.begin(), eroded.end(), 0);
    for (const Span& s : solid.Row(t)) {
      if (static_cast<int64_t>(s.x1 - s.x0) >= length) {
        dimming::SetBits(eroded.data(), s.x0 + r, s.x1 - r);
      }
    }
    // Down: the rows from y - R to y + R all pass across.
    if (!window.Push(eroded, anded)) continue;
    const int64_t y = t - r;
    out.EndRowsTo(y);
    for (size_t k = 0; k < words; ++k) anded[k] &= region[k];
    dimming::ForEachRun(std::span<const uint64_t>(anded), [&](int64_t b, int64_t e) {
      out.Add(static_cast<uint32_t>(b), static_cast<uint32_t>(std::min(e, w)));
    });
    out.EndRow();
  }
  out.EndRowsTo(h);
  return out;
}

}  // namespace zorv::infill
