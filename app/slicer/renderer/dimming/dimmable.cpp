#include "slicer/renderer/dimming/dimmable.h"

#include <algorithm>
#include <bit>

#include "slicer/renderer/img/read_ahead.h"

namespace zorv::dimming {

Cells CellsFor(int64_t wall_px) {
  const int64_t c = wall_px / 2;
  if (c < 1) return {1, 1};
  return {c, wall_px};
}

DimmableRows::DimmableRows(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
                           int64_t wall_px, Solid solid, const Layout& layout)
    : frame_(frame), width_(width_px), solid_(solid),
      layout_(layout.Within(width_px, height_px)) {
  if (width_px <= 0 || height_px <= 0 || !solid.any) return;
  if (!layout.Holds(frame.size(), width_px, height_px)) return;  // not the whole frame
  const auto [c, r] = CellsFor(wall_px);
  // A square wider or taller than the frame never fits inside it.
  if (r >= width_px || r >= height_px) return;
  radius_ = r;
  const int64_t x0 = 3 * c, x1 = (width_px / c - 2) * c;
  const int64_t y0 = 3 * c, y1 = (height_px / c - 2) * c;
  // Rows whose square reaches below the frame have no dimmable pixel.
  rowEnd_ = std::min(y1, height_px - r);
  if (x0 >= x1 || y0 >= rowEnd_) return;

  words_ = WordsFor(width_px);
  // Only the words of the drawn columns can hold solid, so only they are
  // worked on; the others stay 0 in every row.
  wordBegin_ = static_cast<size_t>(layout_.x0 / 64);
  wordEnd_ = std::max(wordBegin_, WordsFor(layout_.x1));
  region_.assign(words_, 0);
  SetBits(region_.data(), x0, x1);
  solid_bits_.assign(words_, 0);
  eroded_.assign(words_, 0);
  out_.assign(words_, 0);
  // Only rows inside some square of the region are read, and of those only
  // the drawn ones: a square that reaches a blank row holds no dimmable
  // pixel.
  next_ = std::max<int64_t>({y0 - r, 0, layout_.y0});
  lastRead_ = std::min(rowEnd_ - 1 + r, layout_.y1 - 1);
  if (next_ > lastRead_) return;
  window_.emplace(2 * r + 1, wordEnd_ - wordBegin_);
}

bool DimmableRows::Next() {
  if (!window_) return false;
  const int64_t length = 2 * radius_ + 1;
  const size_t w0 = wordBegin_, n = wordEnd_ - wordBegin_;
  const auto part = [&](std::vector<uint64_t>& v) { return std::span<uint64_t>(v).subspan(w0, n); };
  while (next_ <= lastRead_) {
    const int64_t t = next_++;
    const size_t rowBytes = layout_.RowBytes(width_);
    const uint8_t* row = frame_.data() + static_cast<size_t>(t) * rowBytes;
    if (t < lastRead_) {
      const size_t bpp = layout_.bytes_per_pixel == 1 ? 1 : 4;
      img::ReadAhead(row + rowBytes + static_cast<size_t>(layout_.x0) * bpp,
                static_cast<size_t>(layout_.x1 - layout_.x0) * bpp);
    }
    if (firstRead_ < 0) firstRead_ = t;
    readRow(row, t);
    // Across: a pixel passes when the solid run it lies in reaches R pixels
    // to either side of it (bits counted from the part's first word).
    const std::span<uint64_t> eroded = part(eroded_);
    std::fill(eroded.begin(), eroded.end(), 0);
    ForEachRun(part(solid_bits_), [&](int64_t begin, int64_t end) {
      if (end - begin >= length) SetBits(eroded.data(), begin + radius_, end - radius_);
    });
    // Down: the rows from y - R to y + R all pass across.
    if (!window_->Push(eroded, part(out_))) continue;
    row_ = t - radius_;
    uint64_t any = 0;
    for (size_t k = w0; k < wordEnd_; ++k) any |= out_[k] &= region_[k];
    any_ = any != 0;
    return true;
  }
  window_.reset();
  return false;
}

void DimmableRows::readRow(const uint8_t* row, int64_t t) {
  if (alsoRows_ > 0) {
    const Solid tests[2] = {solid_, also_};
    const bool blank[2] = {false, alsoBlank_};
    uint64_t* outs[2] = {solid_bits_.data(),
                         alsoRing_.data() + static_cast<size_t>(t % alsoRows_) * words_};
    TestRow(row, width_, layout_, t, tests, blank, outs, 2);
    return;
  }
  // Every row read is drawn (see the constructor), and only the words of
  // the drawn columns are looked at: they are all the row's bits there are.
  const int64_t span = layout_.x1 - layout_.x0;
  uint64_t* out = solid_bits_.data() + wordBegin_;
  if (layout_.bytes_per_pixel == 1) {
    const int grey = GreyValue(solid_);
    if (grey < 0) {
      std::fill(out, solid_bits_.data() + wordEnd_, uint64_t{0});  // no grey pixel is solid
    } else {
      EqualBits(row + layout_.x0, span, static_cast<uint8_t>(grey), out);
    }
  } else {
    SolidBits(row + layout_.x0 * 4, span, solid_, out);
  }
}

void DimmableRows::AlsoTest(Solid test, bool blankPasses) {
  if (!window_) return;  // no row will be read
  also_ = test;
  alsoBlank_ = blankPasses;
  alsoRows_ = 2 * radius_ + 2;
  alsoRing_.assign(static_cast<size_t>(alsoRows_) * words_, 0);
}

std::span<const uint64_t> DimmableRows::AlsoBits(int64_t row) const {
  if (alsoRows_ == 0 || firstRead_ < 0) return {};
  if (row < std::max(firstRead_, next_ - alsoRows_) || row >= next_) return {};
  return {alsoRing_.data() + static_cast<size_t>(row % alsoRows_) * words_, words_};
}

std::vector<size_t> DimmablePos(std::span<const uint8_t> frame, int64_t width_px,
                                int64_t height_px, int64_t wall_px, Solid solid) {
  std::vector<size_t> pos;
  DimmableRows rows(frame, width_px, height_px, wall_px, solid);
  while (rows.Next()) {
    const size_t base = static_cast<size_t>(rows.Row()) * static_cast<size_t>(width_px);
    const auto bits = rows.Bits();
    for (size_t k = 0; k < bits.size(); ++k) {
      for (uint64_t w = bits[k]; w != 0; w &= w - 1) {
        pos.push_back((base + k * 64 + static_cast<size_t>(std::countr_zero(w))) * 4);
      }
    }
  }
  return pos;
}

}  // namespace zorv::dimming
