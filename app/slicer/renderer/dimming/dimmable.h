#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "slicer/renderer/dimming/rows.h"
#include "slicer/renderer/dimming/solid.h"

namespace zorv::dimming {

// The pixels that lie deep inside the solid: a pixel is dimmable when every
// pixel of the (2R + 1) x (2R + 1) square around it is solid and inside the
// frame, and it lies in the scanned region.
//
// The wall decides the sizes: cells of c = wall / 2 pixels (at least 1), and a
// radius R = wall, or 1 when the cells come out below one pixel (walls 1, 2
// and 4 give cells of 1, 1 and 2 pixels and radii 1, 2 and 4). The scanned
// region is the whole cells of c x c pixels from 3c on, up to (w / c - 2) * c
// across and (h / c - 2) * c down, so a margin of about three cells on the
// left and top and two on the right and bottom is never dimmed. The square
// contains the pixel's whole cell, so only cells that are solid throughout
// can hold a dimmable pixel.
//
// The rows come out top to bottom. Row y is known once rows up to y + R have
// been read, and rows are read only once, so a caller may change a row as
// soon as it has been handed out: later rows are read from the frame before
// they are changed.
//
// The frame is RGBA unless the layout says grey; only its drawn part is read
// (every other pixel is blank, and blank is never solid).
class DimmableRows {
 public:
  DimmableRows(std::span<const uint8_t> frame, int64_t width_px, int64_t height_px,
               int64_t wall_px, Solid solid, const Layout& layout = {});

  // Moves to the next row that can hold dimmable pixels; false at the end.
  bool Next();
  int64_t Row() const { return row_; }
  // Bit x is set when pixel (x, Row()) is dimmable.
  std::span<const uint64_t> Bits() const { return out_; }
  // Only words [WordBegin(), WordEnd()) of Bits() can have a bit set, in any
  // row (those of the drawn columns); AnyBits says whether this row has one.
  size_t WordBegin() const { return wordBegin_; }
  size_t WordEnd() const { return wordEnd_; }
  bool AnyBits() const { return any_; }

  // A second test to run on every row as it is read (before any caller has
  // changed it), for a correction that follows this one; set it before the
  // first Next. AlsoBits gives its bits for a row read lately (the last
  // 2R + 2 rows), and nothing for a row not read. blankPasses says what the
  // test makes of the blank colour, for the pixels outside the drawn part.
  void AlsoTest(Solid test, bool blankPasses);
  std::span<const uint64_t> AlsoBits(int64_t row) const;

 private:
  // The solid bits of frame row t (and the second test's), from its bytes.
  void readRow(const uint8_t* row, int64_t t);

  std::span<const uint8_t> frame_;
  int64_t width_ = 0;
  Solid solid_;
  Layout layout_;
  int64_t radius_ = 0;
  int64_t rowEnd_ = 0;   // one past the last row handed out
  int64_t next_ = 0;     // next frame row to read
  int64_t lastRead_ = -1;  // the last frame row to read
  int64_t row_ = -1;
  size_t words_ = 0;
  size_t wordBegin_ = 0, wordEnd_ = 0;  // the drawn columns' words
  bool any_ = false;
  std::vector<uint64_t> region_;  // the scanned columns
  std::vector<uint64_t> solid_bits_, eroded_, out_;
  std::optional<WindowAnd> window_;  // none when nothing can be dimmed
  Solid also_;
  bool alsoBlank_ = false;
  std::vector<uint64_t> alsoRing_;  // bits of the second test, ring of alsoRows_ rows
  int64_t alsoRows_ = 0;
  int64_t firstRead_ = -1;  // rows firstRead_ .. next_ - 1 have been read
};

// Cell size and window radius for a wall, as DimmableRows uses them.
struct Cells {
  int64_t cell_px;
  int64_t radius_px;
};
Cells CellsFor(int64_t wall_px);

// Byte offsets 4 * (y * w + x) of every dimmable pixel, row by row and left
// to right.
std::vector<size_t> DimmablePos(std::span<const uint8_t> frame, int64_t width_px,
                                int64_t height_px, int64_t wall_px, Solid solid);

}  // namespace zorv::dimming
