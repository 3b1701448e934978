#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv::infill {

// Pixels [x0, x1) of one row.
struct Span {
  uint32_t x0 = 0, x1 = 0;
  bool operator==(const Span&) const = default;
};

// A set of pixels of a frame as sorted, disjoint spans per row: what a layer
// holds solid, or deep inside the solid. A frame of small parts on a large
// blank is a few spans a row, where a bit map would be the whole frame.
//
// Built top to bottom: Add the spans of a row from left to right, then
// EndRow; rows never ended are empty.
class SpanRows {
 public:
  SpanRows() = default;

  // Adds [x0, x1) to the row being built (empty spans are dropped); a span
  // that starts where the last one ended is joined to it.
  void Add(uint32_t x0, uint32_t x1) {
    if (x1 <= x0) return;
    if (spans_.size() > rowStart_.back() && spans_.back().x1 == x0) {
      spans_.back().x1 = x1;
      return;
    }
    spans_.push_back({x0, x1});
  }
  void EndRow() { rowStart_.push_back(static_cast<uint32_t>(spans_.size())); }
  // Ends rows until `height` rows are ended.
  void EndRowsTo(int64_t height) {
    while (Rows() < height) EndRow();
  }

  // Rows ended so far.
  int64_t Rows() const { return static_cast<int64_t>(rowStart_.size()) - 1; }
  // The spans of row y; none for a row beyond those ended.
  std::span<const Span> Row(int64_t y) const {
    if (y < 0 || y >= Rows()) return {};
    const size_t y0 = static_cast<size_t>(y);
    return {spans_.data() + rowStart_[y0], rowStart_[y0 + 1] - rowStart_[y0]};
  }
  bool Empty() const { return spans_.empty(); }
  // Pixels in all rows.
  int64_t Pixels() const;
  // Memory held, in bytes.
  size_t Bytes() const { return spans_.capacity() * sizeof(Span) + rowStart_.capacity() * 4; }

  // The bytes of the set, and the set from such bytes (false when they are
  // not the bytes of a set).
  void AppendTo(std::vector<uint8_t>& out) const;
  bool ReadFrom(std::span<const uint8_t>& in);

  bool operator==(const SpanRows&) const = default;

 private:
  std::vector<Span> spans_;
  std::vector<uint32_t> rowStart_{0};  // row y's spans are [rowStart_[y], rowStart_[y + 1])
};

}  // namespace zorv::infill
