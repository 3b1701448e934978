#include "threed/preview/trim.h"

#include <algorithm>

namespace zorv::preview {
namespace {

bool Drawn(const uint8_t* row, int x) { return row[4 * x + 3] != 0; }

}  // namespace

Rect trimImage(std::span<const uint8_t> pix, int width, int height) {
  // One pass over the rows, top to bottom, instead of column scans across
  // the whole picture: the first and last drawn row, and the leftmost first
  // and rightmost last drawn pixel of any row.
  bool any = false;
  int top = 0, bottom = 0, left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pix.data() + size_t(y) * size_t(width) * 4;
    int first = 0;
    while (first < width && !Drawn(row, first)) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (!Drawn(row, last)) --last;
    if (!any) top = y;
    any = true;
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (!any) return {};
  return {std::min(left, right), std::min(top, bottom), std::max(left, right),
          std::max(top, bottom)};
}

}  // namespace zorv::preview
