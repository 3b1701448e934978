#include "slicer/renderer/elephant/elephant.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/dimming/rows.h"
#include "slicer/renderer/img/read_ahead.h"

namespace zorv::elephant {
namespace {

using dimming::SetBits;
using dimming::WindowAnd;
using dimming::WordsFor;

// The one channel where fill and blank differ most (ties go to red, then
// green): a pixel is lit when it differs from the blank there.
int DecidingChannel(format::RGBA fill, format::RGBA blank) {
  const int d[3] = {std::abs(fill.R - blank.R), std::abs(fill.G - blank.G),
                    std::abs(fill.B - blank.B)};
  return d[0] >= d[1] && d[0] >= d[2] ? 0 : d[1] >= d[2] ? 1 : 2;
}

uint8_t Channel(format::RGBA c, int channel) { return channel == 0 ? c.R : channel == 1 ? c.G : c.B; }

// The pixels that count as blank: the blank colour's value in the deciding
// channel. Marks nothing when fill and blank are alike.
dimming::Solid BlankTest(format::RGBA fill, format::RGBA blank) {
  const int c = DecidingChannel(fill, blank);
  uint8_t mask[4] = {0, 0, 0, 0}, value[4] = {0, 0, 0, 0};
  mask[c] = 0xFF;
  value[c] = Channel(blank, c);
  dimming::Solid s;
  std::memcpy(&s.mask, mask, 4);
  std::memcpy(&s.value, value, 4);
  s.any = Channel(fill, c) != Channel(blank, c);
  return s;
}

// Only the bits of the row's pixels.
void ClearTail(uint64_t* bits, int64_t width) {
  if (width % 64 != 0) bits[WordsFor(width) - 1] &= ~uint64_t{0} >> (64 - width % 64);
}

// Bits of the lit pixels of row y; only its drawn part is read.
void LitBits(const uint8_t* row, int64_t width, const dimming::Layout& layout, int64_t y,
             dimming::Solid blank, uint64_t* out) {
  const size_t words = WordsFor(width);
  if (!layout.RowDrawn(y)) {
    std::fill_n(out, words, 0);
    return;
  }
  const bool blankIsBlank = true;
  uint64_t* const outs[1] = {out};
  dimming::TestRow(row, width, layout, y, &blank, &blankIsBlank, outs, 1);
  for (size_t k = 0; k < words; ++k) out[k] = ~out[k];
  ClearTail(out, width);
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

  // The same for a grey row: its one byte dimmed (a grey pixel's alpha is
  // 255 already).
  void GreyRow(uint8_t* row, int64_t y, const uint64_t* marks, size_t words) {
    const uint64_t pattern =
        checkerboard_ ? dimming::CheckerboardBits(y, width_, layer_) : ~uint64_t{0};
    for (size_t k = 0; k < words; ++k) {
      for (uint64_t w = marks[k] & pattern; w != 0; w &= w - 1) {
        uint8_t& p = row[k * 64 + static_cast<size_t>(std::countr_zero(w))];
        p = table_[p];
      }
    }
  }

 private:
  std::array<uint8_t, 256> table_;
  int64_t width_, layer_;
  bool checkerboard_;
};

// The band of one frame, built as rows come in: a row's marks from the left,
// the right and above are known when it is fed; from below, once `band` more
// rows have been fed. Until then its lit bits and marks wait in a ring, and
// only then is it dimmed. Rows must be fed in order, each once it is final.
class Band {
 public:
  Band(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
       const dimming::Layout& layout)
      : frame_(frame), width_(width_px), height_(height_px),
        layout_(layout.Within(width_px, height_px)),
        active_(Active(frame, width_px, height_px, s, layout)),
        blank_(BlankTest(s.fill, s.blank)),
        // A band deeper than the frame reaches every pixel; it counts no
        // further than one row or column past the frame.
        band_(active_ ? std::min(s.wall_px, std::max(width_px, height_px) + 1) + 1 : 1),
        words_(active_ ? WordsFor(width_px) : 0),
        ring_(active_ ? static_cast<size_t>(std::min(band_, height_px)) + 1 : 0),
        lit_(ring_ * words_),
        marks_(ring_ * words_),
        above_(words_, 0),
        below_(words_, 0),
        window_(band_, words_),
        dim_(s.amount / 255.0f, width_px, s.layer, s.type == 1) {
    active_ = active_ && blank_.any;
  }

  bool Active() const { return active_; }
  dimming::Solid Blank() const { return blank_; }

  // Takes row `Fed()`, reading it from the frame, and dims the row that is
  // then complete.
  void Feed() { take(nullptr); }
  // The same with the row's lit pixels given (bits past the width clear).
  void FeedLit(const uint64_t* lit) { take(lit); }

  int64_t Fed() const { return fed_; }
  // Rows 0 .. Finished() - 1 are dimmed and will not be read again.
  int64_t Finished() const {
    if (!active_ || finishedAll_) return fed_;
    return std::max<int64_t>(fed_ - band_, 0);
  }

  // The last rows: their `band` rows below reach past the frame.
  void Finish() {
    if (!active_) return;
    for (int64_t y = std::max<int64_t>(height_ - band_, 0); y < height_; ++y) finish(y, nullptr);
    finishedAll_ = true;
  }

 private:
  void take(const uint64_t* given) {
    const int64_t t = fed_++;
    if (!active_) return;
    uint64_t* l = lit_.data() + static_cast<size_t>(t) % ring_ * words_;
    uint64_t* m = marks_.data() + static_cast<size_t>(t) % ring_ * words_;
    if (given) {
      std::copy_n(given, words_, l);
    } else {
      const uint8_t* row = frame_.data() + static_cast<size_t>(t) * stride();
      if (t + 1 < layout_.y1 && layout_.RowDrawn(t + 1)) {
        const size_t bpp = layout_.bytes_per_pixel == 1 ? 1 : 4;
        img::ReadAhead(row + stride() + static_cast<size_t>(layout_.x0) * bpp,
                           static_cast<size_t>(layout_.x1 - layout_.x0) * bpp);
      }
      LitBits(row, width_, layout_, t, blank_, l);
    }
    // Left and right: the first and last `band` pixels of every lit run.
    std::fill_n(m, words_, 0);
    dimming::ForEachRun(std::span<const uint64_t>(l, words_), [&](int64_t a, int64_t b) {
      SetBits(m, a, std::min(a + band_, b));
      SetBits(m, std::max(b - band_, a), b);
    });
    // From above: some pixel of the `band` rows above is unlit (or above the
    // frame).
    for (size_t k = 0; k < words_; ++k) m[k] |= l[k] & ~(aboveReady_ ? above_[k] : 0);
    // The AND of rows t - band + 1 .. t: "above" for row t + 1, and "below"
    // for row t - band.
    if (window_.Push(std::span<const uint64_t>(l, words_), below_)) {
      if (t >= band_) finish(t - band_, below_.data());
      above_ = below_;
      aboveReady_ = true;
    }
  }

  static bool Active(std::span<uint8_t> frame, int64_t w, int64_t h, const Settings& s,
                     const dimming::Layout& layout) {
    if (s.type == 0 || s.wall_px <= 0 || s.layer > s.layers) return false;
    return layout.Holds(frame.size(), w, h);
  }

  size_t stride() const { return layout_.RowBytes(width_); }

  void finish(int64_t y, const uint64_t* lower) {
    const uint64_t* l = lit_.data() + static_cast<size_t>(y) % ring_ * words_;
    uint64_t* m = marks_.data() + static_cast<size_t>(y) % ring_ * words_;
    for (size_t k = 0; k < words_; ++k) m[k] |= l[k] & ~(lower ? lower[k] : 0);
    uint8_t* row = frame_.data() + static_cast<size_t>(y) * stride();
    if (layout_.bytes_per_pixel == 1) {
      dim_.GreyRow(row, y, m, words_);
    } else {
      dim_.Row(row, y, m, words_);
    }
  }

  std::span<uint8_t> frame_;
  int64_t width_, height_;
  dimming::Layout layout_;
  bool active_;
  dimming::Solid blank_;
  int64_t band_;
  size_t words_, ring_;
  std::vector<uint64_t> lit_, marks_;
  std::vector<uint64_t> above_, below_;
  bool aboveReady_ = false;  // above_ holds the AND of the `band` rows over the next row
  WindowAnd window_;
  BandDimmer dim_;
  int64_t fed_ = 0;
  bool finishedAll_ = false;
};

}  // namespace

void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
             const dimming::Layout& layout) {
  Band band(frame, width_px, height_px, s, layout);
  for (int64_t t = 0; t < height_px; ++t) band.Feed();
  band.Finish();
}

void WithPixelDimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px,
                      const dimming::Settings& dim, const Settings& s,
                      const dimming::Layout& layout,
                      const std::function<void(int64_t y)>& rowDone) {
  dimming::RowDimming dimmer(frame, width_px, height_px, dim, layout);
  Band band(frame, width_px, height_px, s, layout);
  // With the same colours, the band's test runs on each row while the
  // dimming reads it, so the band never reads the frame itself. A dimmed
  // pixel carried the fill in the deciding channel; after dimming it is lit
  // when that value does not dim to the blank's.
  const bool shared = band.Active() && dim.fill == s.fill && dim.blank == s.blank;
  if (shared) dimmer.AlsoTest(band.Blank(), true);
  const int c = DecidingChannel(s.fill, s.blank);
  const bool dimmedLit = dimmer.Table()[Channel(s.fill, c)] != Channel(s.blank, c);
  std::vector<uint64_t> lit(shared ? WordsFor(width_px) : 0);

  auto feedUpTo = [&](int64_t rows) {
    while (band.Fed() < rows) {
      const int64_t r = band.Fed();
      const auto blank = shared ? dimmer.AlsoBits(r) : std::span<const uint64_t>();
      if (blank.empty()) {
        band.Feed();
        continue;
      }
      for (size_t k = 0; k < lit.size(); ++k) lit[k] = ~blank[k];
      ClearTail(lit.data(), width_px);
      const auto dimmed = dimmer.DimmedBits(r);
      if (!dimmedLit) {
        for (size_t k = 0; k < dimmed.size(); ++k) lit[k] &= ~dimmed[k];
      }
      band.FeedLit(lit.data());
    }
  };
  // Rows the band has finished are past the dimming too (it is fed only
  // rows the dimming is done with).
  int64_t handed = 0;
  auto handUpTo = [&](int64_t rows) {
    if (!rowDone) return;
    for (; handed < std::min(rows, height_px); ++handed) rowDone(handed);
  };
  // The band changes a row only after the dimming has read it: the dimming
  // reads R rows past the row it dims, and rows above its first one are
  // read when it dims that one.
  while (dimmer.Step()) {
    feedUpTo(dimmer.FinishedRows());
    handUpTo(band.Finished());
  }
  feedUpTo(height_px);
  band.Finish();
  handUpTo(height_px);
}

}  // namespace zorv::elephant
