/*
 * Turns the model's millimetre bounds into the pixel rectangle it covers on the frame, and uses
 * that rectangle to place the part and to refuse one that overflows. PlacedBoxOf maps the bounds
 * through the pixel size and offsets, flips Y for y-up inputs, then applies the quarter turn and
 * mirroring. PlaceOnFrame writes new offsets into the record and then calls CheckFit, which
 * rebuilds the box with them. All three do nothing without Options.Boundary.
 */
#include "slicer/format/placement.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::format {

PlacedBox PlacedBoxOf(const Options& o, bool yUp) {
  if (!o.Boundary) return {};
  const boundary::Boundaries& b = *o.Boundary;
  const float xs = static_cast<float>(o.XPixelSize);
  const float ys = static_cast<float>(o.YPixelSize);
  float x0 = b.Xmin / xs + o.XOffset, x1 = b.Xmax / xs + o.XOffset;
  // With Y up the top row comes from Ymax: Ymax 10 mm, 0.05 mm pixels and YOffset 500 give y0 =
  // 500 - 200 = 300.
  float y0 = yUp ? o.YOffset - b.Ymax / ys : b.Ymin / ys + o.YOffset;
  float y1 = yUp ? o.YOffset - b.Ymin / ys : b.Ymax / ys + o.YOffset;
  if (o.ImageRotate != 0) {
    // (x, y) becomes (-y, x).
    const float nx0 = -y1, nx1 = -y0;
    y0 = x0, y1 = x1;
    x0 = nx0, x1 = nx1;
  }
  const float w = static_cast<float>(o.PWidth), h = static_cast<float>(o.PHeight);
  // Reflecting swaps the edges so x0 stays the left one: a frame 1000 wide turns 100..300 into
  // 700..900.
  if (o.ImageMirror == 1 || o.ImageMirror == 3) {
    const float m0 = w - x1, m1 = w - x0;
    x0 = m0, x1 = m1;
  }
  if (o.ImageMirror == 2 || o.ImageMirror == 3) {
    const float m0 = h - y1, m1 = h - y0;
    y0 = m0, y1 = m1;
  }
  return {x0, y0, x1, y1};
}

Error PlaceOnFrame(Options& o, bool yUp) {
  if (!o.Boundary) return {};
  const boundary::Boundaries& b = *o.Boundary;
  // The offsets are stored in o before the check, so CheckFit measures the part where the frames
  // will draw it.
  std::tie(o.XOffset, o.YOffset) =
      yUp ? b.OffsetCalc3D(o.AutoCenter, o.XPixelSize, o.YPixelSize, o.PHeight, o.PWidth, o.ImageRotate)
          : b.OffsetCalc(o.AutoCenter, o.XPixelSize, o.YPixelSize, o.PHeight, o.PWidth, o.ImageRotate);
  // A part that reaches past the screen would print cut off: refused
  // before any frame, with its size and the screen's.
  return CheckFit(o, yUp);
}

Error CheckFit(const Options& o, bool yUp) {
  // Bounds with Xmax below Xmin hold no part, so there is nothing to measure.
  if (!o.Boundary || o.Boundary->Xmax < o.Boundary->Xmin) return {};
  const PlacedBox p = PlacedBoxOf(o, yUp);
  // A few thousandths of a pixel are rounding of single-precision
  // coordinates, not part of the model.
  constexpr float kSlack_px = 0.01f;
  const float w = static_cast<float>(o.PWidth), h = static_cast<float>(o.PHeight);
  std::vector<std::string> sides;
  if (p.X0_px < -kSlack_px) sides.push_back("left");
  if (p.X1_px > w + kSlack_px) sides.push_back("right");
  if (p.Y0_px < -kSlack_px) sides.push_back("top");
  if (p.Y1_px > h + kSlack_px) sides.push_back("bottom");
  if (sides.empty()) return {};

  const boundary::Boundaries& b = *o.Boundary;
  char text[256];
  std::snprintf(text, sizeof text,
                "the part is %.2f × %.2f mm%s, the screen %.2f × %.2f mm (%lld × %lld pixels)",
                static_cast<double>(b.Xmax - b.Xmin), static_cast<double>(b.Ymax - b.Ymin),
                o.ImageRotate != 0 ? " turned a quarter" : "",
                static_cast<double>(o.PWidth) * o.XPixelSize,
                static_cast<double>(o.PHeight) * o.YPixelSize, static_cast<long long>(o.PWidth),
                static_cast<long long>(o.PHeight));
  // Joins the sides as "left, top and bottom": commas, then "and" before the last.
  std::string where = sides[0];
  for (size_t i = 1; i < sides.size(); ++i) {
    where += (i + 1 == sides.size() ? " and " : ", ") + sides[i];
  }
  // AutoCenter 1 and 2 do not centre the bounds, hence the hint.
  return Error(o.File + " does not fit on the screen: " + text + "; it reaches past the " +
               where + " edge" + (sides.size() > 1 ? "s" : "") +
               (o.AutoCenter == 1 || o.AutoCenter == 2
                    ? " (centring is off, so the part keeps its own position)"
                    : ""));
}

}  // namespace zorv::format
