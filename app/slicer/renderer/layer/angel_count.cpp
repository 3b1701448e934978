#include "slicer/renderer/layer/angel_count.h"

namespace zorv::layer {

void angelCount::AddPoint(float x, float y) {
  // Only a repeat within the contour is dropped: after a reset the previous
  // vertex belongs to the contour before, and a new contour that starts on it
  // must not lose its first edge.
  if (counter > 0) {
    if (x == prevX && y == prevY) return;
    sum += (x - prevX) * (prevY + y);
  }
  prevX = x;
  prevY = y;
  ++counter;
}

bool angelCount::IsClockwise(float x, float y) {
  AddPoint(x, y);
  const bool clockwise = sum > -1.0f;
  reset();
  return clockwise;
}

void angelCount::reset() {
  counter = 0;
  sum = 0;
}

}  // namespace zorv::layer
