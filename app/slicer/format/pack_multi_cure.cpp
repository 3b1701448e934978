#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "slicer/format/float_conv.h"
#include "slicer/format/options.h"
#include "slicer/format/placement.h"

namespace zorv::format {

void Options::PackMultiCure() {
  if (MC.Count == 0) return;
  const float xs = static_cast<float>(XPixelSize);
  const float ys = static_cast<float>(YPixelSize);

  // The copy window is the model's box where the drawer puts it, turned and
  // mirrored as the frame is, widened to every pixel it touches: an edge
  // inside a pixel takes that pixel (its anti-aliased edge), so no copy
  // loses a row to rounding. A hundredth of a pixel is rounding of the
  // single-precision box, not a pixel more.
  constexpr float kSlack_px = 0.01f;
  const PlacedBox box = PlacedBoxOf(*this);
  MC.StartX = TruncInt(std::floor(box.X0_px + kSlack_px));
  MC.StartY = TruncInt(std::floor(box.Y0_px + kSlack_px));
  MC.Width = TruncInt(std::ceil(box.X1_px - kSlack_px)) - MC.StartX;
  MC.Height = TruncInt(std::ceil(box.Y1_px - kSlack_px)) - MC.StartY;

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
