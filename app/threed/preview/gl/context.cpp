#include "threed/preview/gl/context.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "threed/preview/gl/screen.h"

namespace zorv::gl {

Context::Context(int width, int height, std::shared_ptr<StopFlag> stop)
    : Width(std::max(width, 0)),
      Height(std::max(height, 0)),
      ColorBuffer(size_t(Width) * size_t(Height) * 4, 0),
      DepthBuffer(size_t(Width) * size_t(Height), std::numeric_limits<float>::max()),
      BufferLen(int64_t(Width) * int64_t(Height)),
      screenMatrix(Screen(Width, Height)),
      stop_(stop ? std::move(stop) : std::make_shared<StopFlag>()) {}

void Context::ClearDepthBufferWith(float value) {
  std::fill(DepthBuffer.begin(), DepthBuffer.end(), value);
}

void Context::ClearDepthBuffer() { ClearDepthBufferWith(std::numeric_limits<float>::max()); }

RasterizeInfo Context::DrawTriangle(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2) {
  const tri::VectorW c0 = Shader.Vertex(p0);
  const tri::VectorW c1 = Shader.Vertex(p1);
  const tri::VectorW c2 = Shader.Vertex(p2);
  // No clipping: a triangle reaching outside the view volume is dropped whole.
  if (c0.Outside() || c1.Outside() || c2.Outside()) return {};
  return drawClippedTriangle(c0, c1, c2, p0, p1, p2);
}

RasterizeInfo Context::drawClippedTriangle(tri::VectorW c0, tri::VectorW c1, tri::VectorW c2,
                                           tri::Vertex p0, tri::Vertex p1, tri::Vertex p2) {
  tri::Vertex n0{c0.X / c0.W, c0.Y / c0.W, c0.Z / c0.W};
  const tri::Vertex n1{c1.X / c1.W, c1.Y / c1.W, c1.Z / c1.W};
  tri::Vertex n2{c2.X / c2.W, c2.Y / c2.W, c2.Z / c2.W};

  // Positive for counter-clockwise order in device coordinates.
  const float a = (n1.X - n0.X) * (n2.Y - n0.Y) - (n2.X - n0.X) * (n1.Y - n0.Y);
  if (a < 0) {
    // The rasterizer always gets counter-clockwise order; the exchange also
    // flips the face normal the fragments are shaded with.
    std::swap(c0, c2);
    std::swap(n0, n2);
    std::swap(p0, p2);
  }
  if (Cull != gl::Cull::kNone) {
    float facing = a;
    if (Cull == gl::Cull::kFront) facing = -facing;
    if (FrontFace == Face::kClockwise) facing = -facing;
    // Also drops triangles without projected area.
    if (facing <= 0) return {};
  }
  const tri::Vertex s0 = screenMatrix.MulPosition(n0);
  const tri::Vertex s1 = screenMatrix.MulPosition(n1);
  const tri::Vertex s2 = screenMatrix.MulPosition(n2);
  return rasterize(p0, p1, p2, c0, c1, c2, s0, s1, s2);
}

void Context::writeColor(int64_t index, Color c) {
  uint8_t* d = ColorBuffer.data() + index * 4;
  const auto [r, g, b, a] = c.NRGBA();
  if (!(AlphaBlend && c.A < 1)) {
    d[0] = r, d[1] = g, d[2] = b, d[3] = a;
    return;
  }
  // Source over destination in 16-bit channels, the source weighted by its
  // alpha. The products stay below 2^32.
  const uint32_t sa = uint32_t(a) * 257;
  const uint32_t k = (65535 - sa) * 257;
  auto channel = [&](uint8_t dst, uint8_t src) {
    const uint32_t s = (uint32_t(src) * 257) * sa / 65535;
    return static_cast<uint8_t>((uint32_t(dst) * k / 65535 + s) >> 8);
  };
  d[0] = channel(d[0], r);
  d[1] = channel(d[1], g);
  d[2] = channel(d[2], b);
  d[3] = static_cast<uint8_t>((uint32_t(d[3]) * k / 65535 + sa) >> 8);
}

}  // namespace zorv::gl
