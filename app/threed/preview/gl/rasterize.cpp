#include <algorithm>
#include <cmath>
#include <cstdint>

#include "threed/preview/gl/context.h"
#include "threed/preview/gl/interpolate.h"

namespace zorv::gl {
namespace {

// floor or ceil in double precision, narrowed to float and truncated. False
// for a NaN or a value no picture could hold, which only a degenerate clip
// position (W = 0) produces.
bool PixelBound(float v, bool up, int64_t& out) {
  const double d = up ? std::ceil(static_cast<double>(v)) : std::floor(static_cast<double>(v));
  const float f = static_cast<float>(d);
  if (!(f > -1e9f && f < 1e9f)) return false;
  out = static_cast<int64_t>(f);
  return true;
}

// How many pixels of a row to the left of the triangle can be stepped over
// at once: for each edge whose value is negative at the row start, the steps
// until it turns non-negative. Edges that grow leftwards give no candidate;
// an infinite or huge candidate gives no skip at all.
int64_t RowSkip(const float e[3], const float inv[3]) {
  float s = 0;
  for (int i = 0; i < 3; ++i) {
    if (e[i] < 0) {
      const float c = -e[i] * inv[i];
      if (c > s) s = c;
    }
  }
  constexpr float kLimit = 9.2233720368547758e18f;  // 2^63
  if (!(s < kLimit)) return 0;
  return static_cast<int64_t>(s);
}

}  // namespace

struct Context::Corners {
  tri::Vertex p0, p1, p2;  // where the corners lie, for the shader
  float z0, z1, z2;        // their depths on the screen
  float w0, w1, w2;        // their clip W, for perspective-correct weights
  tri::Vertex faceNormal;
};

RasterizeInfo Context::rasterize(tri::Vertex p0, tri::Vertex p1, tri::Vertex p2, tri::VectorW c0,
                                 tri::VectorW c1, tri::VectorW c2, tri::Vertex s0, tri::Vertex s1,
                                 tri::Vertex s2) {
  RasterizeInfo info;
  if (IsTerminated()) return info;

  const tri::Vertex lo = s0.Min(s1).Min(s2);
  const tri::Vertex hi = s0.Max(s1).Max(s2);
  int64_t xmin, ymin, xmax, ymax;
  if (!PixelBound(lo.X, false, xmin) || !PixelBound(lo.Y, false, ymin) ||
      !PixelBound(hi.X, true, xmax) || !PixelBound(hi.Y, true, ymax)) {
    return info;
  }
  // A sample centre beyond the last column or row cannot lie inside a
  // triangle whose corners are all within the picture; stopping there keeps
  // rounding from wrapping a pixel onto the start of the next row.
  xmax = std::min<int64_t>(xmax, Width - 1);
  ymax = std::min<int64_t>(ymax, Height - 1);

  const float x0 = s0.X, y0 = s0.Y;
  const float x1 = s1.X, y1 = s1.Y;
  const float x2 = s2.X, y2 = s2.Y;

  const float area = (y0 - y2) * (x1 - x2) - (x0 - x2) * (y1 - y2);
  const float ra = 1 / area;

  // Edge values at the centre of the first pixel, then advanced by these
  // steps only: one pixel right, one row down.
  const float px = static_cast<float>(xmin) + 0.5f;
  const float py = static_cast<float>(ymin) + 0.5f;
  float row[3] = {(y1 - py) * (x2 - px) - (x1 - px) * (y2 - py),
                  (y2 - py) * (x0 - px) - (x2 - px) * (y0 - py),
                  (y0 - py) * (x1 - px) - (y1 - py) * (x0 - px)};
  const float right[3] = {y2 - y1, y0 - y2, y1 - y0};
  const float down[3] = {x1 - x2, x2 - x0, x0 - x1};
  const float invRight[3] = {1 / right[0], 1 / right[1], 1 / right[2]};

  // Shading is flat: one face normal for the whole triangle, in the order the
  // corners arrived.
  const Corners t{p0, p1, p2, s0.Z, s1.Z, s2.Z, c0.W, c1.W, c2.W, tri::NormalCalc(p0, p1, p2)};

  for (int64_t y = ymin; y <= ymax; ++y) {
    const int64_t skip = RowSkip(row, invRight);
    const float steps = static_cast<float>(skip);
    float e0 = row[0] + right[0] * steps;
    float e1 = row[1] + right[1] * steps;
    float e2 = row[2] + right[2] * steps;
    bool met = false;
    for (int64_t x = xmin + skip; x <= xmax; ++x, e0 += right[0], e1 += right[1], e2 += right[2]) {
      const float b0 = e0 * ra, b1 = e1 * ra, b2 = e2 * ra;
      if (b0 < 0 || b1 < 0 || b2 < 0) {
        // Triangles are convex: once inside, the first outside pixel ends the row.
        if (met) break;
        continue;
      }
      met = true;
      const int64_t index = y * Width + x;
      if (index < 0 || index >= BufferLen) continue;
      shadePixel(t, x, y, index, b0, b1, b2, info);
    }
    row[0] += down[0];
    row[1] += down[1];
    row[2] += down[2];
  }
  return info;
}

void Context::shadePixel(const Corners& t, int64_t x, int64_t y, int64_t index, float b0,
                         float b1, float b2, RasterizeInfo& info) {
  const float z = t.z0 * b0 + t.z1 * b1 + t.z2 * b2;
  const float zb = z + DepthBias;
  float stored;
  {
    auto guard = locks_.Lock(x, y);
    stored = DepthBuffer[size_t(index)];
  }
  ++info.TotalPixels;
  // The early test keeps hidden fragments from being shaded.
  if (ReadDepth && zb > stored) return;

  // Perspective-correct weights.
  const float q0 = b0 / t.w0, q1 = b1 / t.w1, q2 = b2 / t.w2;
  const float w = 1 / ((q1 + q0) + q2);
  const tri::Vertex position = InterpolateVectors(t.p0, t.p1, t.p2, q0, q1, q2, w);
  const tri::Vertex normal = InterpolateFaceNormal(t.faceNormal, q0, q1, q2, w);
  // Shaded without a lock: another worker may shade the same pixel at the
  // same time, and the second test below decides which result survives.
  const Color color = Shader.Fragment(position, normal);
  if (color == kDiscard) return;

  auto guard = locks_.Lock(x, y);
  float& depth = DepthBuffer[size_t(index)];
  if (!ReadDepth || zb <= depth) {
    if (WriteDepth) depth = z;
    if (WriteColor) writeColor(index, color);
    ++info.UpdatedPixels;
  }
}

}  // namespace zorv::gl
