#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "slicer/format/options.h"
#include "slicer/renderer/dimming/dimmable.h"

namespace zorv::dimming {

// Pixel dimming of one frame: the inside of thick solid regions gets less
// light, while a wall of full exposure stays along every edge, so that large
// areas cure less than fine detail.
struct Settings {
  int64_t layer = 0;        // counted from 1
  int64_t wall_px = 0;      // Wall: depth of the undimmed edge; 0 switches dimming off
  int64_t skip_layers = 0;  // DimSkip: the first layers are never dimmed
  uint8_t mode = 0;         // Dimming: 0 off, 1 checkerboard, any other value homogeneous
  uint8_t amount = 0;       // DimAmount: a dimmed pixel keeps amount / 255 of its light
  format::RGBA fill;        // what solid looks like
  format::RGBA blank;
};

// Dims, in place, the pixels that lie deep inside the solid (DimmableRows,
// with the wall): each of R, G and B becomes the whole part of value *
// (amount / 255), in single precision; alpha stays. In checkerboard mode only
// every other pixel is dimmed, alternating from row to row and from layer to
// layer. Nothing happens while the mode is 0, the wall is 0, the layer is
// among the first skip_layers, or the bytes do not hold a whole frame.
//
// A grey frame (layout.bytes_per_pixel 1, grey colours) has its one byte
// dimmed the same way; only the layout's drawn part is read.
void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
             const Layout& layout = {});

// Dimming one row at a time, for a caller that goes on with the rows it has
// finished while they are still in the processor's cache.
class RowDimming {
 public:
  RowDimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
             const Layout& layout = {});

  // Dims the next row that holds dimmable pixels; false once none is left.
  bool Step();
  // Rows 0 .. FinishedRows() - 1 are done with: dimming neither changes nor
  // reads them any more, so the caller may go on with them (and change
  // them). None before the first Step; all once Step has returned false.
  int64_t FinishedRows() const { return finished_; }

  // A second test run on every row the dimming reads, on the row as it was
  // before dimming (see DimmableRows::AlsoTest); call before the first Step.
  void AlsoTest(Solid test, bool blankPasses) { rows_.AlsoTest(test, blankPasses); }
  std::span<const uint64_t> AlsoBits(int64_t row) const { return rows_.AlsoBits(row); }
  // The pixels dimmed in `row`, when it is the row the last Step dimmed;
  // nothing otherwise.
  std::span<const uint64_t> DimmedBits(int64_t row) const {
    return row == lastRow_ ? std::span<const uint64_t>(dimmed_) : std::span<const uint64_t>();
  }
  // The byte a dimmed value becomes.
  const std::array<uint8_t, 256>& Table() const { return table_; }

 private:
  std::span<uint8_t> frame_;
  int64_t width_, height_;
  Settings settings_;
  Layout layout_;
  std::array<uint8_t, 256> table_{};
  uint8_t dimmedGrey_ = 0;  // what a dimmed pixel of a grey frame becomes
  DimmableRows rows_;
  bool active_;
  int64_t finished_ = 0;
  int64_t lastRow_ = -1;
  std::vector<uint64_t> dimmed_;
};

// The checkerboard of the dimming and elephant-foot corrections: in row y of
// a frame width_px wide on layer `layer`, pixel x is chosen when "its pixel
// index y * w + x is even" equals "y and the layer have the same parity".
// Returns the chosen columns as a 64-bit pattern (bit x % 64).
uint64_t CheckerboardBits(int64_t y, int64_t width_px, int64_t layer);

// The new value of each byte value of a dimmed channel: the whole part of
// value * factor in single precision, held to 0..255 (a factor that is not
// a number keeps nothing).
std::array<uint8_t, 256> DimTable(float factor);

// Dims the pixels of one row whose bits are set in both `bits` and
// `pattern`: R, G and B through the table, alpha kept.
void DimRow(uint8_t* row, std::span<const uint64_t> bits, uint64_t pattern,
            const std::array<uint8_t, 256>& table);
// The same for a grey row (one byte a pixel).
void DimGreyRow(uint8_t* row, std::span<const uint64_t> bits, uint64_t pattern,
                const std::array<uint8_t, 256>& table);
// Sets the bytes of a grey row whose bits are set to value.
void SetGreyBits(uint8_t* row, std::span<const uint64_t> bits, uint8_t value);

}  // namespace zorv::dimming
