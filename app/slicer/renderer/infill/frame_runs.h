#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/infill/span_rows.h"

namespace zorv::infill {

// A drawn frame kept as runs of equal pixels, row by row over its drawn part
// (everything outside it is the blank colour): a layer of a few parts is a
// small fraction of its frame this way, and it comes back byte for byte,
// anti-aliased edges included. Grey frames (one byte a pixel) and RGBA
// frames alike.
class FrameRuns {
 public:
  FrameRuns() = default;

  // The runs of a frame; its pixels outside view.Drawn are taken as
  // view.Blank, unread. rows, when not null, reads the rows of the drawn
  // part (after its Begin) as they are taken, each while it is still in
  // the cache, as it would while the frame was encoded.
  static FrameRuns Of(const img::RGBAView& view, img::RowReader* rows = nullptr);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  int BytesPerPixel() const { return bpp_; }
  img::PixelRect Drawn() const { return drawn_; }
  std::array<uint8_t, 4> Blank() const { return blank_; }
  size_t Bytes() const { return bytes_.capacity() + rowStart_.capacity() * sizeof(size_t); }

  // Writes the frame into frame, a buffer of its size (BytesPerPixel *
  // width * height bytes) that is blank everywhere outside `dirty`. Blank
  // stretches are written only where they meet `dirty`: a buffer known to be
  // blank takes only the pixels that are not.
  void Expand(std::span<uint8_t> frame, img::PixelRect dirty) const;

  // Undoes Expand: every pixel of the drawn part that is not blank in this
  // frame becomes blank in frame (any bytes there, such as a hollowing's
  // pattern over the solid, go). A buffer that held this frame, changed at
  // most where the frame is not blank, is then blank all over, which costs
  // a few spans where clearing its drawn part would write every pixel.
  void Unexpand(std::span<uint8_t> frame) const;

  // The pixels that pass `solid` (RGBA rule; a grey pixel stands for R = G =
  // B = its byte, alpha 255), as spans over the whole frame's rows.
  SpanRows Solid(dimming::Solid solid) const;

  void AppendTo(std::vector<uint8_t>& out) const;
  bool ReadFrom(std::span<const uint8_t>& in);


 private:
  // Calls run(x0, x1, pixel) for each repeated pixel and copy(x0, x1,
  // pixels) for each piece of pixels as they are, of row y (frame
  // coordinates; y inside the drawn part). False when the row's bytes do
  // not make exactly its pixels.
  template <typename Run, typename Copy>
  bool forEachPiece(int64_t y, Run&& run, Copy&& copy) const;

  // Whether a pixel (its bytes) is the blank colour.
  auto blankTest() const {
    uint32_t word;
    std::memcpy(&word, blank_.data(), 4);
    return [grey = bpp_ == 1, byte = blank_[0], word](const uint8_t* pixel) {
      if (grey) return *pixel == byte;
      uint32_t w;
      std::memcpy(&w, pixel, 4);
      return w == word;
    };
  }

  int64_t width_ = 0, height_ = 0;
  int bpp_ = 4;
  img::PixelRect drawn_;
  std::array<uint8_t, 4> blank_{0, 0, 0, 255};
  // Row r of the drawn part is bytes_[rowStart_[r], rowStart_[r + 1]): a
  // series of pieces, each a byte t and its pixels (bpp_ bytes each): for
  // t < 0x80, t + 1 pixels as they are (edges, where neighbours differ);
  // for 0x80 <= t < 0xFF, one pixel repeated t - 0x7E times (2 to 128);
  // for 0xFF, a 32-bit count and one pixel repeated that often.
  std::vector<uint8_t> bytes_;
  std::vector<size_t> rowStart_{0};
};

}  // namespace zorv::infill
