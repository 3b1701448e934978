#include <algorithm>
#include <stdexcept>
#include <utility>

#include "slicer/format/float_conv.h"
#include "slicer/format/options.h"

namespace zorv::format {

void Options::PackMultiCure() {
  if (MC.Count == 0) return;
  static const boundary::Boundaries kEmpty;
  const boundary::Boundaries& b = Boundary ? *Boundary : kEmpty;
  const float xs = static_cast<float>(XPixelSize);
  const float ys = static_cast<float>(YPixelSize);

  MC.Width = TruncInt((b.Xmax - b.Xmin) / xs);
  MC.Height = TruncInt((b.Ymax - b.Ymin) / ys);

  // The bounding box's top-left pixel; a quarter turn swaps the axes.
  float x = b.Xmin / xs + XOffset;
  float y = YOffset - b.Ymax / ys;
  if (ImageRotate == 1 || ImageRotate == 3) {
    std::swap(MC.Width, MC.Height);
    std::swap(x, y);
  }
  MC.StartX = TruncInt(x);
  MC.StartY = TruncInt(y);

  if (MC.Gap == 0) MC.Gap = 7;
  const int64_t gx = TruncInt(MC.Gap / xs);
  const int64_t gy = TruncInt(MC.Gap / ys);

  const int64_t cellW = gx + MC.Width;
  const int64_t cellH = gy + MC.Height;
  if (cellW == 0 || cellH == 0) {
    // No grid can be laid out; the job's catch turns this into a failed job.
    throw std::runtime_error("multi-copy layout: copy size plus gap is 0 pixels");
  }
  const int64_t columns = (PWidth - gx) / cellW;
  const int64_t rows = (PHeight - gy) / cellH;

  // Copies row by row, left to right, until Count are placed or the grid is
  // full; u and v track the right and bottom edges of the block.
  int64_t placed = 0, u = 0, v = 0, x0 = 0, y0 = 0;
  for (int64_t r = 0; r < rows && placed < MC.Count; ++r) {
    for (int64_t k = 0; k < columns && placed < MC.Count; ++k) {
      const int64_t cx = gx + k * cellW;
      const int64_t cy = gy + r * cellH;
      MC.X.push_back(cx);
      MC.Y.push_back(cy);
      if (placed == 0) {
        x0 = cx;
        y0 = cy;
      }
      u = std::max(u, cx + MC.Width);
      v = std::max(v, cy + MC.Height);
      ++placed;
    }
  }
  MC.Count = placed;

  // Centre the block of copies in the frame.
  const int64_t dx = (PWidth + x0 - u) / 2 - x0;
  const int64_t dy = (PHeight + y0 - v) / 2 - y0;
  for (auto& cx : MC.X) cx += dx;
  for (auto& cy : MC.Y) cy += dy;
}

}  // namespace zorv::format
