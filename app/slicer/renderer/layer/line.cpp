#include "slicer/renderer/layer/line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorv::layer {
namespace {

// Ends further out than this are pulled in, so the products below cannot
// overflow. No frame comes near this size.
constexpr int64_t kFar = int64_t{1} << 28;

int64_t Near(int64_t v) { return std::clamp(v, -kFar, kFar); }

// The line's pixels along its major axis: for step k from the start the
// position on the major axis is a0 + sa * k and on the minor axis
// b0 + sb * round(k * db / da), with halves rounded up, which is the pixel a
// Bresenham line sets. Only the steps whose major coordinate lies in
// [0, majorSize) are visited.
template <typename Plot>
void Walk(int64_t a0, int64_t da, int64_t sa, int64_t majorSize, int64_t b0, int64_t db,
          int64_t sb, int64_t minorSize, Plot plot) {
  int64_t kFirst, kLast;
  if (sa > 0) {
    kFirst = std::max<int64_t>(0, -a0);
    kLast = std::min(da, majorSize - 1 - a0);
  } else {
    kFirst = std::max<int64_t>(0, a0 - (majorSize - 1));
    kLast = std::min(da, a0);
  }
  for (int64_t k = kFirst; k <= kLast; ++k) {
    const int64_t b = da == 0 ? b0 : b0 + sb * ((2 * k * db + da) / (2 * da));
    if (b >= 0 && b < minorSize) plot(a0 + sa * k, b);
  }
}

}  // namespace

void DrawLine(std::span<uint8_t> pix, int64_t width, int64_t height, int64_t x0, int64_t y0,
              int64_t x1, int64_t y1, format::RGBA colour, int bytesPerPixel) {
  const size_t bpp = bytesPerPixel == 1 ? 1 : 4;
  if (width <= 0 || height <= 0 ||
      pix.size() / bpp / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    return;
  }
  x0 = Near(x0), y0 = Near(y0), x1 = Near(x1), y1 = Near(y1);
  const uint8_t bytes[4] = {colour.R, colour.G, colour.B, colour.A};
  uint8_t* base = pix.data();
  auto set = [&](int64_t x, int64_t y) {
    std::memcpy(base + (y * width + x) * static_cast<int64_t>(bpp), bytes, bpp);
  };

  const int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  if (dx >= dy) {
    Walk(x0, dx, sx, width, y0, dy, sy, height, set);
  } else {
    Walk(y0, dy, sy, height, x0, dx, sx, width, [&](int64_t y, int64_t x) { set(x, y); });
  }
}

}  // namespace zorv::layer
