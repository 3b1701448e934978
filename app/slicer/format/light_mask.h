#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::format {

// A job's light mask: a picture of the frame's size that every frame is
// multiplied by. Most masks are grey (R = G = B), and a real panel's light
// changes slowly across it, so a grey mask is held as one byte a pixel, and
// each row as runs of one value when that is smaller than the row's bytes;
// its alpha, which nothing but options.json reads, is held the same way. Only
// a mask with a coloured pixel is held as RGBA bytes.
//
// Whatever the holding, the mask stands for the same RGBA picture: options.json
// carries it as the base64 of those bytes (Base64), made row by row.
class LightMask {
 public:
  LightMask() = default;
  LightMask(LightMask&&) noexcept = default;
  LightMask& operator=(LightMask&&) noexcept = default;
  LightMask(const LightMask&) = delete;
  LightMask& operator=(const LightMask&) = delete;

  // The mask of a width_px x height_px RGBA picture (4 bytes a pixel, rows
  // top to bottom). Bytes beyond the picture are ignored; a picture that
  // lacks bytes, or has no pixel, gives no mask.
  static LightMask FromRGBA(std::span<const uint8_t> rgba, int64_t width_px, int64_t height_px);

  // Builds a mask row by row, holding each row as it comes (no copy of the
  // whole picture).
  class Builder;

  bool empty() const { return width_ <= 0; }
  int64_t width_px() const { return width_; }
  int64_t height_px() const { return height_; }
  // Whether the mask is that of width_px x height_px frames.
  bool Fits(int64_t width_px, int64_t height_px) const {
    return !empty() && width_ == width_px && height_ == height_px;
  }
  // Every pixel has R = G = B (alpha is not looked at). True for no mask.
  bool Grey() const { return grey_; }
  // Bytes of the RGBA picture the mask stands for (what options.json holds).
  size_t RGBABytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }
  // Bytes the mask takes in memory.
  size_t HeldBytes() const;

  // One row of a grey mask: its bytes, or runs covering the row left to
  // right (a run's value in its low byte, the column one past its end in
  // the 24 bits above).
  struct Row {
    const uint8_t* bytes = nullptr;  // null when the row is held as runs
    std::span<const uint32_t> runs;
  };
  static uint8_t RunValue(uint32_t run) { return static_cast<uint8_t>(run & 0xFF); }
  static int64_t RunEnd(uint32_t run) { return static_cast<int64_t>(run >> 8); }
  // Row y of a grey mask (y within the mask); nothing for a coloured one.
  Row GreyRow(int64_t y) const;
  // The bytes of a coloured mask, RGBA; empty for a grey one.
  std::span<const uint8_t> ColourBytes() const { return rgba_; }

  // Row y as RGBA bytes, width_px * 4 of them, into out.
  void RGBARow(int64_t y, uint8_t* out) const;
  // The whole RGBA picture (a copy; for small masks and tests).
  std::vector<uint8_t> ToRGBA() const;
  // Standard base64, with padding, of the RGBA picture, made a row at a time.
  std::string Base64() const;
  // The same text handed to put a row's worth at a time (whole groups of
  // four characters; the padding comes with the last piece), so a 12K mask's
  // 315 MB of text is never held at once. Ends at put's first error.
  Error Base64Pieces(const std::function<Error(std::string_view)>& put) const;

 private:
  // One byte a pixel, each row as bytes or as runs.
  class Plane {
   public:
    void Add(const uint8_t* row, int64_t width);
    Row Get(int64_t y) const;
    void Expand(int64_t y, int64_t width, uint8_t* out) const;
    size_t HeldBytes() const;
    void Shrink();

   private:
    struct Index {
      uint64_t at;     // first byte or first run
      uint32_t count;  // runs; 0 for a row held as bytes
    };
    std::vector<Index> rows_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> runs_;
  };

  int64_t width_ = 0, height_ = 0;
  bool grey_ = true;
  Plane value_, alpha_;        // grey
  std::vector<uint8_t> rgba_;  // coloured
};

class LightMask::Builder {
 public:
  Builder(int64_t width_px, int64_t height_px);
  // The next row: width_px RGBA pixels. Rows past the height are ignored.
  void AddRow(const uint8_t* rgba);
  // The mask, once every row has been added; no mask otherwise.
  LightMask Finish();

 private:
  // The first coloured pixel: the rows so far become RGBA bytes.
  void toColour();
  LightMask mask_;
  int64_t added_ = 0;
  std::vector<uint8_t> value_, alpha_;  // one row's grey values and alpha
};

}  // namespace zorv::format
