#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "slicer/renderer/dimming/solid.h"

// Rows of a frame as bits, one per pixel (bit x % 64 of word x / 64 stands
// for column x; bits past the frame's width are 0). The corrections that look
// at a neighbourhood of every pixel work on these rows, so their cost per
// pixel is one comparison when a row is read, and the rest is done 64 pixels
// at a time.
namespace zorv::dimming {

inline size_t WordsFor(int64_t width_px) { return static_cast<size_t>((width_px + 63) / 64); }

// Sets bit x of out for every solid pixel of one row of width_px pixels
// (4 bytes each); out holds WordsFor(width_px) words.
void SolidBits(const uint8_t* row, int64_t width_px, Solid solid, uint64_t* out);

// Sets bit x of out for every byte of a grey row (one byte a pixel) equal to
// value; out holds WordsFor(width_px) words.
void EqualBits(const uint8_t* row, int64_t width_px, uint8_t value, uint64_t* out);

// SolidBits for two tests over one read of the row.
void SolidBits2(const uint8_t* row, int64_t width_px, Solid a, Solid b, uint64_t* outA,
                uint64_t* outB);

// How a correction finds a frame's pixels: 4 bytes a pixel (R, G, B, A) or
// one (grey: the byte stands for R = G = B, alpha 255), and the part that was
// drawn. Every pixel outside [x0, x1) x [y0, y1) is the blank colour, so the
// corrections never read those rows and columns.
struct Layout {
  int bytes_per_pixel = 4;
  int64_t x0 = 0, y0 = 0, x1 = INT64_MAX, y1 = INT64_MAX;

  // Whether bytes hold a whole frame of this layout.
  bool Holds(size_t bytes, int64_t width_px, int64_t height_px) const {
    if (width_px <= 0 || height_px <= 0) return false;
    const auto bpp = static_cast<uint64_t>(bytes_per_pixel == 1 ? 1 : 4);
    return bytes / bpp / static_cast<uint64_t>(width_px) >= static_cast<uint64_t>(height_px);
  }
  size_t RowBytes(int64_t width_px) const {
    return static_cast<size_t>(width_px) * (bytes_per_pixel == 1 ? 1u : 4u);
  }
  // The drawn part held to a width x height frame; its left edge goes down
  // to a whole word, so that the bits it gives land where the row's are.
  Layout Within(int64_t width_px, int64_t height_px) const;
  bool RowDrawn(int64_t y) const { return y >= y0 && y < y1 && x0 < x1; }
};

// The grey byte a test marks on a grey frame (a grey pixel passes when it
// carries that byte), or -1 when it marks no grey pixel.
int GreyValue(Solid test);

// The bits of `tests` (one or two) for one row of a frame laid out as
// `layout` (already held to the frame, see Layout::Within): the drawn
// columns are read, every other pixel is the blank colour and gets what the
// test says of it (blankPasses). Rows outside the drawn part are not read at
// all. Bits past the frame's width are 0.
void TestRow(const uint8_t* row, int64_t width_px, const Layout& layout, int64_t y,
             const Solid* tests, const bool* blankPasses, uint64_t* const* outs, int count);

// The ways SolidBits can compare, each the same rule: the plain one and those
// for wider registers that this processor has (SolidBits takes the widest).
// Each takes its tests and outputs as arrays of one (`one`) or two (`two`);
// they expect tests that mark something.
struct SolidBitsVariant {
  const char* name;
  void (*one)(const uint8_t* row, int64_t width_px, const Solid* tests, uint64_t* const* outs);
  void (*two)(const uint8_t* row, int64_t width_px, const Solid* tests, uint64_t* const* outs);
};
std::vector<SolidBitsVariant> SolidBitsVariants();

// Sets bits [begin, end) of a row.
void SetBits(uint64_t* bits, int64_t begin, int64_t end);

// Calls f(begin, end) for every run of set bits, left to right; end is one
// past the run's last bit.
template <typename F>
void ForEachRun(std::span<const uint64_t> bits, F&& f) {
  const size_t n = bits.size();
  size_t k = 0;
  uint64_t word = n > 0 ? bits[0] : 0;
  while (true) {
    while (word == 0) {
      if (++k >= n) return;
      word = bits[k];
    }
    const int64_t begin = static_cast<int64_t>(k * 64) + std::countr_zero(word);
    // Look for the first clear bit from begin on.
    uint64_t clear = ~bits[k] & (~uint64_t{0} << (begin % 64));
    while (clear == 0 && ++k < n) clear = ~bits[k];
    if (k >= n) {
      f(begin, static_cast<int64_t>(n * 64));
      return;
    }
    const int64_t end = static_cast<int64_t>(k * 64) + std::countr_zero(clear);
    f(begin, end);
    word = bits[k] & (~uint64_t{0} << (end % 64));
  }
}

// The AND of the last `length` rows pushed, for a stream of bit rows. It
// keeps two blocks of `length` rows: the running AND from the start of the
// current block, and for the block before it the AND from every row to that
// block's end; any window of `length` rows is one of each (van Herk / Gil &
// Werman), so a row costs a few word operations whatever the length.
class WindowAnd {
 public:
  WindowAnd(int64_t length, size_t words);

  // Adds the next row. Once `length` rows have been pushed, writes the AND of
  // the last `length` of them into out and returns true.
  bool Push(std::span<const uint64_t> row, std::span<uint64_t> out);

 private:
  int64_t length_;
  size_t words_;
  int64_t pushed_ = 0;
  std::vector<uint64_t> block_;     // rows of the current block as pushed
  std::vector<uint64_t> suffix_;    // previous block: AND from each row to its end
  std::vector<uint64_t> prefix_;    // AND of the current block's rows so far
};

}  // namespace zorv::dimming
