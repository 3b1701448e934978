#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv::img {

// The rectangle of pixels [X0, X1) x [Y0, Y1).
struct PixelRect {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Empty() const { return X1 <= X0 || Y1 <= Y0; }

  // The part of it inside a width x height picture; {} when none is.
  PixelRect Within(int64_t width, int64_t height) const {
    const auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const PixelRect r{clamp(X0, width), clamp(Y0, height), clamp(X1, width), clamp(Y1, height)};
    return r.Empty() ? PixelRect{} : r;
  }
};

// Reads a picture's rows as a writer goes through them, while each row is
// still in the cache, so that a measurement of the picture costs no second
// pass over its memory: Begin with the picture's size and the part whose rows
// follow, then Row once for each row of that part, top to bottom, with the
// row's bytes (bytesPerPixel * width of them: R, G, B, A for 4, the grey
// value for 1).
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual void Begin(int64_t width, int64_t height, PixelRect part, int bytesPerPixel) = 0;
  virtual void Row(int64_t y, const uint8_t* row) = 0;
};

// A non-owning look at an 8-bit RGBA picture: 4 bytes per pixel (R, G, B, A),
// rows from the top, row stride 4 * Width. Pix holds at least 4 * Width *
// Height bytes. Frames of the renderer are handed around as views so that no
// 33 MB buffer is copied on its way to the file.
//
// A grey picture (BytesPerPixel 1) has one byte per pixel instead, standing
// for R = G = B = that byte and alpha 255; its row stride is Width. Frames of
// jobs whose colours are grey and whose steps all work on such bytes are
// drawn this way: a quarter of the memory to clear, draw and read.
struct RGBAView {
  RGBAView() = default;
  RGBAView(std::span<const uint8_t> pix, int64_t width, int64_t height)
      : Pix(pix), Width(width), Height(height) {}

  std::span<const uint8_t> Pix;
  int64_t Width = 0;
  int64_t Height = 0;
  int BytesPerPixel = 4;  // 4 (RGBA) or 1 (grey)

  // Where pixels may differ from Blank (R, G, B; alpha is not looked at):
  // every pixel outside the rectangle is Blank, so a reader may take it as
  // such without reading it. The whole picture unless a drawer says less.
  PixelRect Drawn{0, 0, INT64_MAX, INT64_MAX};
  std::array<uint8_t, 3> Blank{};
  // Given the rows of Drawn as they are encoded, when the encoder reads rows
  // one by one; encoders that do not leave it without a Begin.
  RowReader* Reader = nullptr;
};

// An 8-bit RGBA picture that owns its pixels, laid out as RGBAView describes.
struct RGBAImage {
  std::vector<uint8_t> Pix;
  int64_t Width = 0;
  int64_t Height = 0;

  RGBAView View() const { return RGBAView{Pix, Width, Height}; }
};

}  // namespace zorv::img
