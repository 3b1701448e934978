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

}  // namespace

bool TriangulateFace(std::span<const tri::Vertex> corners,
                     std::vector<std::array<uint32_t, 3>>& out) {
  const size_t n = corners.size();
  if (n < 3) return true;
  if (n == 3) {
    out.push_back({0, 1, 2});
    return true;
  }
  // The face's normal by Newell's rule (robust for any simple polygon), in
  // double precision; the face is laid flat by dropping its largest axis.
  double nx = 0, ny = 0, nz = 0;
  for (size_t i = 0; i < n; ++i) {
    const tri::Vertex& a = corners[i];
    const tri::Vertex& b = corners[(i + 1) % n];
    nx += (double(a.Y) - b.Y) * (double(a.Z) + b.Z);
    ny += (double(a.Z) - b.Z) * (double(a.X) + b.X);
    nz += (double(a.X) - b.X) * (double(a.Y) + b.Y);
  }
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  if (ax + ay + az == 0 || !std::isfinite(ax + ay + az)) {
    Fan(n, out);
    return true;
  }
  // Project so that the face runs counter-clockwise in the plane.
  std::vector<P2> p(n);
  for (size_t i = 0; i < n; ++i) {
    const tri::Vertex& v = corners[i];
    if (az >= ax && az >= ay) {
      p[i] = nz > 0 ? P2{v.X, v.Y} : P2{v.Y, v.X};
    } else if (ax >= ay) {
      p[i] = nx > 0 ? P2{v.Y, v.Z} : P2{v.Z, v.Y};
    } else {
      p[i] = ny > 0 ? P2{v.Z, v.X} : P2{v.X, v.Z};
    }
  }
  // A corner that turns right by less than a thousandth of a radian
  // is a straight run whose corners were rounded to single precision (a
  // finely divided circle), not a notch: it is fanned like the rest.
  bool convex = true;
  for (size_t i = 0; i < n && convex; ++i) {
    const P2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
    const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y);
    if (Cross(a, b, c) < -1e-3 * ab * bc) convex = false;
  }
  if (convex) {
    Fan(n, out);
    return true;
  }
  if (n > kMaxCutCorners) return false;

  // Ear clipping: a corner whose triangle turns left and holds no other
  // corner is cut off; the rest stays a simple polygon.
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
    // A full round without an ear: the face crosses itself. Cut the rest as
    // a fan so that every corner still ends in n - 2 triangles.
    if (++guard > m) {
      for (size_t k = 1; k + 1 < left.size(); ++k) out.push_back({left[0], left[k], left[k + 1]});
      return true;
    }
  }
  out.push_back({left[0], left[1], left[2]});
  return true;
}

}  // namespace zorv::mesh
