#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "threed/preview/gl/buffer_allocator.h"
#include "threed/preview/gl/color.h"
#include "threed/preview/gl/face.h"
#include "threed/preview/gl/phong_shader.h"
#include "threed/preview/gl/pixel_locks.h"
#include "threed/preview/gl/rasterize_info.h"
#include "threed/preview/gl/stop_flag.h"
#include "threed/tri/matrix.h"
#include "threed/tri/vector_w.h"
#include "threed/tri/vertex.h"

namespace zorv::tri {
class Tris;
}

namespace zorv::gl {

// A software drawing target: an RGBA colour buffer with a depth buffer, the
// drawing state, and the triangle pipeline (vertex shader, view-volume test,
// culling, rasterization with a two-step locked depth test, fragment shader,
// blending). There is no clipping: a triangle that crosses the view volume's
// boundary is dropped whole. A context is made for one picture, drawn into
// and read; the shader and the triangle store are only read while drawing.
class Context {
 public:
  // A context of width x height with a transparent colour buffer and the
  // depth buffer at the largest float. The stop flag is shared with whoever
  // may abandon the drawing; without one the context makes its own.
  Context(int width, int height, std::shared_ptr<StopFlag> stop = nullptr);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  int Width = 0, Height = 0;
  // Non-premultiplied R, G, B, A; rows from the top.
  std::vector<uint8_t, BufferAllocator<uint8_t>> ColorBuffer;
  // Index y * Width + x; smaller is nearer.
  std::vector<float, BufferAllocator<float>> DepthBuffer;
  int64_t BufferLen = 0;             // Width * Height: the bound of every pixel index
  Color ClearColor;                  // not used by drawing
  PhongShader Shader;
  bool ReadDepth = true;
  bool WriteDepth = true;
  bool WriteColor = true;
  bool AlphaBlend = true;
  Face FrontFace = Face::kCounterClockwise;
  gl::Cull Cull = gl::Cull::kBack;
  float LineWidth = 2;               // not used by drawing
  float DepthBias = 0;               // added to a fragment's depth for the test only
  tri::Matrix screenMatrix;          // device coordinates -> pixels

  void ClearDepthBufferWith(float value);
  void ClearDepthBuffer();

  // Draws every triangle of the store on one worker per logical processor
  // (worker k takes the triangles i with i mod n == k) and returns the summed
  // counters. Returns only after every worker has ended; when the stop flag
  // is set the workers end at their next triangle.
  RasterizeInfo DrawTriangles(const tri::Tris& tris);
  // Draws one triangle given by its model-space corners.
  RasterizeInfo DrawTriangle(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2);

  void Terminate(bool value) { stop_->Terminate(value); }
  bool IsTerminated() const { return stop_->IsTerminated(); }

 private:
  RasterizeInfo drawClippedTriangle(tri::VectorW c0, tri::VectorW c1, tri::VectorW c2,
                                    tri::Vertex p0, tri::Vertex p1, tri::Vertex p2);
  RasterizeInfo rasterize(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2, tri::VectorW c0,
                          tri::VectorW c1, tri::VectorW c2, tri::Vertex s0, tri::Vertex s1,
                          tri::Vertex s2);
  // What shading a triangle's pixels needs of its corners (rasterize.cpp).
  struct Corners;
  // Shades pixel (x, y) of the picture (its index) at the triangle's
  // weights b0, b1, b2, through the depth test.
  void shadePixel(const Corners& t, int64_t x, int64_t y, int64_t index, float b0, float b1,
                  float b2, RasterizeInfo& info);
  void writeColor(int64_t index, Color c);

  std::shared_ptr<StopFlag> stop_;
  PixelLocks locks_;
};

// A context with every default (see Context).
inline Context NewContext(int width, int height, std::shared_ptr<StopFlag> stop = nullptr) {
  return Context(width, height, std::move(stop));
}

}  // namespace zorv::gl
