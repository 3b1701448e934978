#include "slicer/renderer/infill/pattern.h"

#include <cmath>

#include "slicer/renderer/blackout/blackout.h"

namespace zorv::infill {

std::vector<uint8_t> hexagonGenerate(int64_t width_px, int64_t height_px, format::RGBA fill,
                                     int64_t line_width_px, int64_t gap_px, format::RGBA blank) {
  blackout::Image canvas = blackout::Image::NewColor(width_px, height_px, fill, blank);
  const double g = static_cast<double>(gap_px);
  const double o = 1.15 * g;
  const auto step = static_cast<int64_t>(std::floor(o)) + static_cast<int64_t>(std::floor(0.5 * o));
  const auto lw = static_cast<double>(line_width_px);
  if (step <= 0 || gap_px <= 0) return std::move(canvas).TakePix();
  for (int64_t xi = 0; xi <= width_px; xi += step) {
    const double x0 = static_cast<double>(xi);
    for (int64_t yi = 0; yi < height_px; yi += gap_px) {
      const double y0 = static_cast<double>(yi);
      canvas.Line(lw, x0 + 0.25 * o, y0, x0 + 0.75 * o, y0);                // top edge
      canvas.Line(lw, x0 + 0.75 * o, y0, x0 + o, y0 + 0.5 * g);
      canvas.Line(lw, x0 + o, y0 + 0.5 * g, x0 + 1.5 * o, y0 + 0.5 * g);    // bar to the next column
      canvas.Line(lw, x0 + o, y0 + 0.5 * g, x0 + 0.75 * o, y0 + g);
      canvas.Line(lw, x0 + 0.75 * o, y0 + g, x0 + 0.25 * o, y0 + g);        // bottom edge
      canvas.Line(lw, x0 + 0.25 * o, y0 + g, x0, y0 + 0.5 * g);
      canvas.Line(lw, x0, y0 + 0.5 * g, x0 + 0.25 * o, y0);
    }
  }
  return std::move(canvas).TakePix();
}

std::vector<uint8_t> Pattern(uint8_t type, int64_t width_px, int64_t height_px,
                             format::RGBA fill, int64_t line_width_px, int64_t gap_px,
                             format::RGBA blank) {
  if (type == 1) return hexagonGenerate(width_px, height_px, fill, line_width_px, gap_px, blank);
  if (type == 2) return blackout::Image::NewColor(width_px, height_px, fill, blank).TakePix();
  return {};
}

}  // namespace zorv::infill
