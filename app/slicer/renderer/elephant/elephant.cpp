#include "slicer/renderer/elephant/elephant.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/dimming/rows.h"

namespace zorv::elephant {
namespace {

using dimming::SetBits;
using dimming::WindowAnd;
using dimming::WordsFor;

// The pixels that count as blank: the value of the blank colour in the one
// channel where fill and blank differ most (ties go to red, then green).
dimming::Solid BlankTest(format::RGBA fill, format::RGBA blank) {
  const int d[3] = {std::abs(fill.R - blank.R), std::abs(fill.G - blank.G),
                    std::abs(fill.B - blank.B)};
  const int c = d[0] >= d[1] && d[0] >= d[2] ? 0 : d[1] >= d[2] ? 1 : 2;
  const uint8_t b[4] = {blank.R, blank.G, blank.B, 0};
  uint8_t mask[4] = {0, 0, 0, 0}, value[4] = {0, 0, 0, 0};
  mask[c] = 0xFF;
  value[c] = b[c];
  dimming::Solid s;
  std::memcpy(&s.mask, mask, 4);
  std::memcpy(&s.value, value, 4);
  s.any = d[c] != 0;
  return s;
}

// Bits of the lit pixels of one row.
void LitBits(const uint8_t* row, int64_t width, dimming::Solid blank, uint64_t* out) {
  dimming::SolidBits(row, width, blank, out);
  const size_t words = WordsFor(width);
  for (size_t k = 0; k < words; ++k) out[k] = ~out[k];
  if (width % 64 != 0) out[words - 1] &= ~uint64_t{0} >> (64 - width % 64);
}

class BandDimmer {
 public:
  BandDimmer(float factor, int64_t width, int64_t layer, bool checkerboard)
      : table_(dimming::DimTable(factor)), width_(width), layer_(layer),
        checkerboard_(checkerboard) {}

  // Dims the band pixels `marks` of row y.
  void Row(uint8_t* row, int64_t y, const uint64_t* marks, size_t words) {
    const uint64_t pattern =
        checkerboard_ ? dimming::CheckerboardBits(y, width_, layer_) : ~uint64_t{0};
    for (size_t k = 0; k < words; ++k) {
      for (uint64_t w = marks[k]; w != 0; w &= w - 1) {
        const int bit = std::countr_zero(w);
        uint8_t* p = row + (k * 64 + static_cast<size_t>(bit)) * 4;
        if ((pattern >> bit) & 1) {
          p[0] = table_[p[0]];
          p[1] = table_[p[1]];
          p[2] = table_[p[2]];
        }
        p[3] = 255;
      }
    }
  }

 private:
  std::array<uint8_t, 256> table_;
  int64_t width_, layer_;
  bool checkerboard_;
};

}  // namespace

void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s) {
  if (s.type == 0 || s.wall_px <= 0 || s.layer > s.layers) return;
  if (width_px <= 0 || height_px <= 0) return;
  if (frame.size() / 4 / static_cast<uint64_t>(width_px) < static_cast<uint64_t>(height_px)) return;
  const dimming::Solid blank = BlankTest(s.fill, s.blank);
  if (!blank.any) return;

  // The band's depth; a band deeper than the frame reaches every pixel, and
  // counts no further than one row or column past it.
  const int64_t band = std::min(s.wall_px, std::max(width_px, height_px) + 1) + 1;
  const size_t words = WordsFor(width_px);
  const size_t stride = static_cast<size_t>(width_px) * 4;
  BandDimmer dim(s.amount / 255.0f, width_px, s.layer, s.type == 1);

  // Rows are read top to bottom. A row's marks from the left, the right and
  // above are known when it is read; from below, once `band` more rows have
  // been read. Until then its lit bits and marks wait in a ring.
  const size_t ring = static_cast<size_t>(std::min(band, height_px)) + 1;
  std::vector<uint64_t> lit(ring * words), marks(ring * words);
  std::vector<uint64_t> above(words, 0), below(words, 0);
  bool aboveReady = false;  // `above` holds the AND of the `band` rows over the current one
  WindowAnd window(band, words);

  auto finish = [&](int64_t y, const uint64_t* lower) {
    const uint64_t* l = lit.data() + static_cast<size_t>(y) % ring * words;
    uint64_t* m = marks.data() + static_cast<size_t>(y) % ring * words;
    for (size_t k = 0; k < words; ++k) m[k] |= l[k] & ~(lower ? lower[k] : 0);
    dim.Row(frame.data() + static_cast<size_t>(y) * stride, y, m, words);
  };

  for (int64_t t = 0; t < height_px; ++t) {
    uint64_t* l = lit.data() + static_cast<size_t>(t) % ring * words;
    uint64_t* m = marks.data() + static_cast<size_t>(t) % ring * words;
    LitBits(frame.data() + static_cast<size_t>(t) * stride, width_px, blank, l);
    // Left and right: the first and last `band` pixels of every lit run.
    std::fill_n(m, words, 0);
    dimming::ForEachRun(std::span<const uint64_t>(l, words), [&](int64_t a, int64_t b) {
      SetBits(m, a, std::min(a + band, b));
      SetBits(m, std::max(b - band, a), b);
    });
    // From above: some pixel of the `band` rows above is unlit (or above the
    // frame).
    for (size_t k = 0; k < words; ++k) m[k] |= l[k] & ~(aboveReady ? above[k] : 0);
    // The AND of the rows t - band + 1 .. t: "above" for row t + 1, and
    // "below" for row t - band.
    if (window.Push(std::span<const uint64_t>(l, words), below)) {
      if (t >= band) finish(t - band, below.data());
      above = below;
      aboveReady = true;
    }
  }
  // The last rows: their `band` rows below reach past the frame.
  for (int64_t y = std::max<int64_t>(height_px - band, 0); y < height_px; ++y) finish(y, nullptr);
}

}  // namespace zorv::elephant
