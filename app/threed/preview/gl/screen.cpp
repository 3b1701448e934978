/*
 * Builds the viewport matrix: one scale and one offset per axis.
 */
#include "threed/preview/gl/screen.h"

namespace zorv::gl {

tri::Matrix Screen(int width, int height) {
  const float w = static_cast<float>(width) / 2;
  const float h = static_cast<float>(height) / 2;
  tri::Matrix m;
  m.X00 = w, m.X03 = w;
  // The negative scale flips Y, so NDC y = 1 lands on row 0.
  m.X11 = -h, m.X13 = h;
  m.X22 = 0.5f, m.X23 = 0.5f;
  m.X33 = 1;
  return m;
}

}  // namespace zorv::gl
