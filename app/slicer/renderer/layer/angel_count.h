#pragma once

namespace zorv::layer {

// Decides from the order of a contour's vertices whether it is a solid, for
// producers whose input carries no solid-or-hole flag. Each edge from
// (x1, y1) to (x2, y2) adds (x2 - x1) * (y1 + y2) to the sum.
struct angelCount {
  float sum = 0;
  float prevX = 0, prevY = 0;  // the last vertex accepted
  int counter = 0;             // vertices accepted since the last reset

  // A vertex equal to the previous one of the same contour adds nothing.
  void AddPoint(float x, float y);
  // Adds the closing vertex (the contour's first), tells whether the contour
  // is a solid (sum > -1, which lets a contour of almost no area count as
  // one), and resets for the next contour.
  bool IsClockwise(float x, float y);
  void reset();
};

}  // namespace zorv::layer
