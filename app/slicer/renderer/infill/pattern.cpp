#include "slicer/renderer/infill/pattern.h"

#include <algorithm>
#include <cmath>

#include "slicer/renderer/blackout/blackout.h"

namespace zorv::infill {

namespace {

// Strokes the honeycomb's lines onto a canvas that holds rows [y0, y1) of
// the picture, in the order the whole picture is drawn (lines blend where
// they overlap, so the order counts); cells whose lines cannot reach those
// rows are left out.
void DrawHoneycomb(blackout::Image& canvas, int64_t width_px, int64_t height_px, int64_t y0,
                   int64_t y1, int64_t line_width_px, int64_t gap_px) {
  const double g = static_cast<double>(gap_px);
  const double o = 1.15 * g;
  const auto step = static_cast<int64_t>(std::floor(o)) + static_cast<int64_t>(std::floor(0.5 * o));
  const auto lw = static_cast<double>(line_width_px);
  if (step <= 0 || gap_px <= 0) return;
  // A cell's lines lie within its rows [yi, yi + g], widened by half a line
  // and the pixel its edge shades.
  const auto reach = static_cast<int64_t>(std::ceil(lw / 2)) + 2;
  const int64_t firstCell = std::max<int64_t>(0, (y0 - gap_px - reach) / gap_px);
  for (int64_t xi = 0; xi <= width_px; xi += step) {
    const double x0 = static_cast<double>(xi);
    for (int64_t yi = firstCell * gap_px; yi < height_px && yi <= y1 + reach; yi += gap_px) {
      const double y = static_cast<double>(yi);
      canvas.Line(lw, x0 + 0.25 * o, y, x0 + 0.75 * o, y);                // top edge
      canvas.Line(lw, x0 + 0.75 * o, y, x0 + o, y + 0.5 * g);
      canvas.Line(lw, x0 + o, y + 0.5 * g, x0 + 1.5 * o, y + 0.5 * g);    // bar to the next column
      canvas.Line(lw, x0 + o, y + 0.5 * g, x0 + 0.75 * o, y + g);
      canvas.Line(lw, x0 + 0.75 * o, y + g, x0 + 0.25 * o, y + g);        // bottom edge
      canvas.Line(lw, x0 + 0.25 * o, y + g, x0, y + 0.5 * g);
      canvas.Line(lw, x0, y + 0.5 * g, x0 + 0.25 * o, y);
    }
  }
}

}  // namespace

std::vector<uint8_t> hexagonGenerate(int64_t width_px, int64_t height_px, format::RGBA fill,
                                     int64_t line_width_px, int64_t gap_px, format::RGBA blank) {
  blackout::Image canvas = blackout::Image::NewColor(width_px, height_px, fill, blank);
  DrawHoneycomb(canvas, width_px, height_px, 0, height_px, line_width_px, gap_px);
  return std::move(canvas).TakePix();
}

std::vector<uint8_t> HoneycombRows(int64_t width_px, int64_t height_px, int64_t y0, int64_t rows,
                                   format::RGBA fill, int64_t line_width_px, int64_t gap_px,
                                   format::RGBA blank) {
  blackout::Image canvas = blackout::Image::NewBand(width_px, height_px, y0, rows, fill, blank);
  DrawHoneycomb(canvas, width_px, height_px, y0, y0 + rows, line_width_px, gap_px);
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
