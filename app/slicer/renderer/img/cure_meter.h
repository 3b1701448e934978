#pragma once

#include <array>
#include <cstdint>

#include "slicer/renderer/img/image.h"

namespace zorv::img {

// The channel in which fill and blank differ most (the first of equals):
// how far a pixel has gone from blank toward fill is read there.
int CureChannel(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank);

// Measures how much resin a frame cures, in pixels: each pixel counts by how
// far its value has gone from the blank colour toward the fill colour (0 to
// 1, so an anti-aliased edge pixel counts in part and a dimmed one by its
// dimming), read in the channel where the two colours differ most. Pixels
// outside the drawn part are blank and count nothing.
//
// It reads a frame's rows as the encoder writes them (and hands each row on
// to the next reader, when one is given), so a measurement costs no second
// pass over the frame; Measure reads a frame held in memory instead.
class CureMeter : public RowReader {
 public:
  CureMeter(std::array<uint8_t, 3> fill, std::array<uint8_t, 3> blank, RowReader* next = nullptr);

  void Begin(int64_t width, int64_t height, PixelRect part, int bytesPerPixel) override;
  void Row(int64_t y, const uint8_t* row) override;

  // Whether every row of the drawn part was seen, in order, since Begin.
  bool Complete() const { return begun_ && inOrder_ && nextRow_ == part_.Y1; }
  double Pixels() const;

  // The same measurement of a whole frame in memory (its drawn part).
  double Measure(const RGBAView& frame);

 private:
  RowReader* next_;
  int channel_ = 0;     // the channel read in RGBA rows
  uint8_t blank_ = 0;   // blank and fill values in that channel
  uint8_t fill_ = 0;
  bool begun_ = false, inOrder_ = false;
  int bytesPerPixel_ = 4;
  PixelRect part_;
  int64_t nextRow_ = 0;
  uint64_t sum_ = 0;  // of each pixel's distance from blank toward fill, in value steps
};

}  // namespace zorv::img
