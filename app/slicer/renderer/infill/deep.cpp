#include "slicer/renderer/infill/deep.h"

#include <algorithm>
#include <vector>

#include "slicer/renderer/dimming/dimmable.h"
#include "slicer/renderer/dimming/rows.h"

namespace zorv::infill {

SpanRows DeepPixels(const SpanRows& solid, int64_t w, int64_t h, int64_t wall) {
  SpanRows out;
  if (w <= 0 || h <= 0) return out;
  // Named copies, not a structured binding: the lambdas below use them.
  const dimming::Cells cells = dimming::CellsFor(wall);
  const int64_t c = cells.cell_px, r = cells.radius_px;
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
  // Rows that are read: those inside some square of the region.
  const int64_t first = std::max<int64_t>(y0 - r, 0), last = rowEnd - 1 + r;
  // Across: a pixel passes when its solid span reaches R pixels to either
  // side of it, and it lies in the region (the region is the same for every
  // row, so it may as well be applied before the rows are joined).
  auto eachPassing = [&](int64_t t, auto&& f) {
    for (const Span& s : solid.Row(t)) {
      const int64_t b = std::max<int64_t>(int64_t{s.x0} + r, x0);
      const int64_t e = std::min<int64_t>(int64_t{s.x1} - r, x1);
      if (b < e) f(b, e);
    }
  };
  // Only the rows and columns where some pixel passes across are worked
  // on: a frame of small parts is mostly blank, and a row where nothing
  // passes ends every square that reaches it.
  std::vector<uint8_t> passes(static_cast<size_t>(std::max<int64_t>(last - first + 1, 0)), 0);
  int64_t lo = w, hi = 0;
  for (int64_t t = first; t <= last; ++t) {
    eachPassing(t, [&](int64_t b, int64_t e) {
      passes[static_cast<size_t>(t - first)] = 1;
      lo = std::min(lo, b);
      hi = std::max(hi, e);
    });
  }
  if (lo >= hi) {
    out.EndRowsTo(h);
    return out;
  }
  const int64_t base = lo / 64 * 64;
  const size_t words = dimming::WordsFor(hi - base);
  std::vector<uint64_t> eroded(words, 0), anded(words, 0);
  for (int64_t a = first; a <= last;) {
    if (!passes[static_cast<size_t>(a - first)]) {
      ++a;
      continue;
    }
    // A block of rows that all pass somewhere; squares reach down only
    // within it.
    int64_t b = a;
    while (b + 1 <= last && passes[static_cast<size_t>(b + 1 - first)]) ++b;
    if (b - a + 1 >= length) {
      dimming::WindowAnd window(length, words);
      for (int64_t t = a; t <= b; ++t) {
        std::fill(eroded.begin(), eroded.end(), 0);
        eachPassing(t, [&](int64_t s, int64_t e) { dimming::SetBits(eroded.data(), s - base, e - base); });
        // Down: the rows from y - R to y + R all pass across.
        if (!window.Push(eroded, anded)) continue;
        out.EndRowsTo(t - r);
        dimming::ForEachRun(std::span<const uint64_t>(anded), [&](int64_t s, int64_t e) {
          out.Add(static_cast<uint32_t>(s + base), static_cast<uint32_t>(std::min(e + base, w)));
        });
        out.EndRow();
      }
    }
    a = b + 1;
  }
  out.EndRowsTo(h);
  return out;
}

}  // namespace zorv::infill
