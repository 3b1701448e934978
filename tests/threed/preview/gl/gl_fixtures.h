#pragma once

#include <cstdint>
#include <vector>

#include "threed/preview/gl/context.h"
#include "threed/preview/gl/phong_shader.h"
#include "threed/tri/matrix.h"
#include "threed/tri/tris.h"
#include "threed/tri/vertex.h"

namespace zorv::gl::testing {

// A shader that paints every fragment in `color` exactly: the identity
// matrix (model space is device space), full ambient light, no diffuse or
// specular part.
inline PhongShader FlatShader(Color color) {
  PhongShader s = NewPhongShader(tri::Identity(), {0, 0, 1}, {0, 0, 10});
  s.AmbientColor = {1, 1, 1, 1};
  s.DiffuseColor = {0, 0, 0, 0};
  s.SpecularPower = 0;
  s.ObjectColor = color;
  return s;
}

// The device-space position of pixel corner (px, py) of a w x h picture at
// depth z (-1 near .. 1 far), exact for the small powers of two used here.
inline tri::Vertex At(const Context& c, float px, float py, float z = 0) {
  return {px / (static_cast<float>(c.Width) / 2) - 1, 1 - py / (static_cast<float>(c.Height) / 2),
          z};
}

// Pixels whose alpha is not 0.
inline int64_t Covered(const Context& c) {
  int64_t n = 0;
  for (size_t i = 3; i < c.ColorBuffer.size(); i += 4) n += c.ColorBuffer[i] != 0;
  return n;
}

inline const uint8_t* Pixel(const Context& c, int x, int y) {
  return c.ColorBuffer.data() + (size_t(y) * size_t(c.Width) + size_t(x)) * 4;
}

// A store filled directly: positions and triangles as given, no
// de-duplication or rotation.
inline tri::Tris Store(std::vector<tri::Vertex> v, std::vector<uint32_t> ids) {
  tri::Tris t;
  t.V = std::move(v);
  t.T = std::move(ids);
  t.vCount = static_cast<uint32_t>(t.V.size());
  t.TriCount = static_cast<uint32_t>(t.T.size() / 3);
  return t;
}

}  // namespace zorv::gl::testing
