/*
 * Fits a crop of a rendered RGBA picture into the preview's Width x Height, keeping proportions,
 * and scales it with a tent filter.
 */
#include "threed/preview/fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "threed/preview/settings.h"

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace zorv::preview {
namespace {

int Proportional(int target, int side, int otherSide) {
  // Rounds half up: target 100, side 3, otherSide 4 gives floor(75.5) = 75; the result is never
  // below 1.
  const double v = std::floor(double(target) * double(side) / double(otherSide) + 0.5);
  return std::max(1, static_cast<int>(v));
}

}  // namespace

std::pair<int, int> FitSize(int width, int height) {
  const float r = static_cast<float>(width) / static_cast<float>(height);
  const float limit = static_cast<float>(Width) / static_cast<float>(Height);
  // A crop proportionally wider than the limit is bound by Width, so its height is derived;
  // otherwise Height binds and the width is derived.
  if (r > limit) return {Width, Proportional(Width, height, width)};
  return {Proportional(Height, width, height), Height};
}

img::RGBAImage CropAndFit(std::span<const uint8_t> pix, int width, Rect crop) {
  const int cw = crop.Right - crop.Left;
  const int ch = crop.Bottom - crop.Top;
  img::RGBAImage out;
  // A degenerate crop returns before the bounds check, so it never throws.
  if (cw <= 0 || ch <= 0) return out;
  // Row Bottom-1 ends at Bottom * width * 4 bytes, so this product bounds every pixel the cut
  // reads.
  if (crop.Left < 0 || crop.Top < 0 || crop.Right > width ||
      size_t(crop.Bottom) * size_t(width) * 4 > pix.size()) {
    throw std::out_of_range("preview crop outside the picture");
  }

  const auto [ow, oh] = FitSize(cw, ch);
  out.Width = ow;
  out.Height = oh;
  out.Pix.resize(size_t(ow) * size_t(oh) * 4);
  // The cut is read in place through the row stride; nothing is copied.
  const uint8_t* first = pix.data() + (size_t(crop.Top) * size_t(width) + size_t(crop.Left)) * 4;
  // Stride is the full picture row; four channels with alpha at index 3, clamped at the cut's
  // edges.
  const int ok = stbir_resize_uint8_generic(
      first, cw, ch, width * 4, out.Pix.data(), ow, oh, ow * 4, 4, 3, 0, STBIR_EDGE_CLAMP,
      STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  // A failed resize throws instead of returning a partly filled picture.
  if (!ok) throw std::runtime_error("preview scaling failed");
  return out;
}

}  // namespace zorv::preview
