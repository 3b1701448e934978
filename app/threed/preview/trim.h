#pragma once

#include <cstdint>
#include <span>

namespace zorv::preview {

// A rectangle of pixels; Right and Bottom are the last drawn column and row.
struct Rect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool operator==(const Rect&) const = default;
};

// The drawn area of an RGBA picture (width x height, rows from the top): the
// first and last row and column that hold a pixel whose alpha is not 0. A
// picture with nothing drawn gives all zeros.
Rect trimImage(std::span<const uint8_t> pix, int width, int height);

}  // namespace zorv::preview
