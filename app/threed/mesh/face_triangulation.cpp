#include "threed/mesh/face_triangulation.h"

#include <cmath>

namespace zorv::mesh {
namespace {

struct P2 {
  double x, y;
};

double Cross(P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

void Fan(size_t n, std::vector<std::array<uint32_t, 3>>& out) {
  for (size_t k = 1; k + 1 < n; ++k) {
    out.push_back({0, static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1)});
  }
}

// Whether p lies inside or on the triangle abc (counter-clockwise).
bool InTriangle(P2 p, P2 a, P2 b, P2 c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// The face's normal by Newell's rule (robust for any simple polygon), in
// double precision.
struct Normal {
  double x = 0, y = 0, z = 0;
};
Normal NewellNormal(std::span<const tri::Vertex> corners) {
  const size_t n = corners.size();
  Normal m;
  for (size_t i = 0; i < n; ++i) {
    const tri::Vertex& a = corners[i];
    const tri::Vertex& b = corners[(i + 1) % n];
    m.x += (double(a.Y) - b.Y) * (double(a.Z) + b.Z);
    m.y += (double(a.Z) - b.Z) * (double(a.X) + b.X);
    m.z += (double(a.X) - b.X) * (double(a.Y) + b.Y);
  }
  return m;
}

// The face laid flat by dropping its normal's largest axis, so that it runs
// counter-clockwise in the plane.
std::vector<P2> Flattened(std::span<const tri::Vertex> corners, const Normal& m) {
  const double ax = std::fabs(m.x), ay = std::fabs(m.y), az = std::fabs(m.z);
  std::vector<P2> p(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    const tri::Vertex& v = corners[i];
    if (az >= ax && az >= ay) {
      p[i] = m.z > 0 ? P2{v.X, v.Y} : P2{v.Y, v.X};
    } else if (ax >= ay) {
      p[i] = m.x > 0 ? P2{v.Y, v.Z} : P2{v.Z, v.Y};
    } else {
      p[i] = m.y > 0 ? P2{v.Z, v.X} : P2{v.X, v.Z};
    }
  }
  return p;
}

// Whether no corner turns right. A corner that turns right by less than a
// thousandth of a radian is a straight run whose corners were rounded to
// single precision (a finely divided circle), not a notch: it counts as
// convex.
bool Convex(const std::vector<P2>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    const P2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
    const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y);
    if (Cross(a, b, c) < -1e-3 * ab * bc) return false;
  }
  return true;
}

// Ear clipping: a corner whose triangle turns left and holds no other
// corner is cut off; the rest stays a simple polygon. A face that crosses
// itself (a full round without an ear) has the rest cut as a fan, so that
// every corner still ends in n - 2 triangles.
void ClipEars(const std::vector<P2>& p, std::vector<std::array<uint32_t, 3>>& out) {
  const size_t n = p.size();
  std::vector<uint32_t> left(n);
  for (size_t i = 0; i < n; ++i) left[i] = static_cast<uint32_t>(i);
  size_t guard = 0;
  size_t i = 0;
  while (left.size() > 3) {
    const size_t m = left.size();
    const uint32_t a = left[(i + m - 1) % m], b = left[i % m], c = left[(i + 1) % m];
    bool ear = Cross(p[a], p[b], p[c]) > 0;
    for (size_t k = 0; ear && k < m; ++k) {
      const uint32_t q = left[k];
      if (q == a || q == b || q == c) continue;
      if (InTriangle(p[q], p[a], p[b], p[c])) ear = false;
    }
    if (ear) {
      out.push_back({a, b, c});
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(i % m));
      guard = 0;
      if (i >= left.size()) i = 0;
      continue;
    }
    i = (i + 1) % m;
    if (++guard > m) {
      for (size_t k = 1; k + 1 < left.size(); ++k) out.push_back({left[0], left[k], left[k + 1]});
      return;
    }
  }
  out.push_back({left[0], left[1], left[2]});
}

}  // namespace

bool TriangulateFace(std::span<const tri::Vertex> corners,
                     std::vector<std::array<uint32_t, 3>>& out) {
  const size_t n = corners.size();
  if (n < 3) return true;
  if (n == 3) {
    out.push_back({0, 1, 2});
    return true;
  }
  const Normal m = NewellNormal(corners);
  const double size = std::fabs(m.x) + std::fabs(m.y) + std::fabs(m.z);
  if (size == 0 || !std::isfinite(size)) {
    Fan(n, out);
    return true;
  }
  const std::vector<P2> p = Flattened(corners, m);
  if (Convex(p)) {
    Fan(n, out);
    return true;
  }
  if (n > kMaxCutCorners) return false;
  ClipEars(p, out);
  return true;
}

}  // namespace zorv::mesh
