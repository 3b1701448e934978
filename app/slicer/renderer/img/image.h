#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorv::img {

// A non-owning look at an 8-bit RGBA picture: 4 bytes per pixel (R, G, B, A),
// rows from the top, row stride 4 * Width. Pix holds at least 4 * Width *
// Height bytes. Frames of the renderer are handed around as views so that no
// 33 MB buffer is copied on its way to the file.
struct RGBAView {
  std::span<const uint8_t> Pix;
  int64_t Width = 0;
  int64_t Height = 0;
};

// An 8-bit RGBA picture that owns its pixels, laid out as RGBAView describes.
struct RGBAImage {
  std::vector<uint8_t> Pix;
  int64_t Width = 0;
  int64_t Height = 0;

  RGBAView View() const { return RGBAView{Pix, Width, Height}; }
};

}  // namespace zorv::img
