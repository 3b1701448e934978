#include "threed/repair/tri_tri.h"

#include <cmath>
#include <utility>

namespace zorv::repair {
namespace {

constexpr float kEpsilon = 0.000001f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 fMult(float s, const Vec3& v) { return {s * v[0], s * v[1], s * v[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Signed distances (up to the normal's length) of three points to the plane
// n.x + d = 0; tiny ones are snapped to the plane.
std::array<float, 3> PlaneDistances(const Vec3& n, float d, const Vec3& p0, const Vec3& p1,
                                    const Vec3& p2) {
  std::array<float, 3> dist{dot(n, p0) + d, dot(n, p1) + d, dot(n, p2) + d};
  for (float& x : dist) {
    if (std::fabs(x) < kEpsilon) x = 0;
  }
  return dist;
}

// Where the intersection line enters and leaves one triangle: parameters
// along the line (projected on one axis) and the 3D points on the two edges.
struct Interval {
  float t0 = 0, t1 = 0;
  Vec3 p0{}, p1{};
};

// The line crosses the two edges leaving the lone corner vtx0, whose
// distance d0 has the sign the other two do not share. vv are the corners'
// coordinates on the projection axis.
Interval fIsect2(const Vec3& vtx0, const Vec3& vtx1, const Vec3& vtx2, float vv0, float vv1,
                 float vv2, float d0, float d1, float d2) {
  Interval in;
  float r = d0 / (d0 - d1);
  in.t0 = vv0 + (vv1 - vv0) * r;
  in.p0 = add(fMult(r, sub(vtx1, vtx0)), vtx0);
  r = d0 / (d0 - d2);
  in.t1 = vv0 + (vv2 - vv0) * r;
  in.p1 = add(fMult(r, sub(vtx2, vtx0)), vtx0);
  return in;
}

// Finds the corner on its own side of the other plane and intersects the
// two edges leaving it. False when all three corners lie in the plane.
bool compute_intervals_isectline(const Vec3& v0, const Vec3& v1, const Vec3& v2,
                                 const std::array<float, 3>& vv, const std::array<float, 3>& d,
                                 Interval& out) {
  const float d0d1 = d[0] * d[1];
  const float d0d2 = d[0] * d[2];
  if (d0d1 > 0) {
    // Corners 0 and 1 on one side: corner 2 is alone (or in the plane).
    out = fIsect2(v2, v0, v1, vv[2], vv[0], vv[1], d[2], d[0], d[1]);
  } else if (d0d2 > 0) {
    out = fIsect2(v1, v0, v2, vv[1], vv[0], vv[2], d[1], d[0], d[2]);
  } else if (d[1] * d[2] > 0 || d[0] != 0) {
    out = fIsect2(v0, v1, v2, vv[0], vv[1], vv[2], d[0], d[1], d[2]);
  } else if (d[1] != 0) {
    out = fIsect2(v1, v0, v2, vv[1], vv[0], vv[2], d[1], d[0], d[2]);
  } else if (d[2] != 0) {
    out = fIsect2(v2, v0, v1, vv[2], vv[0], vv[1], d[2], d[0], d[1]);
  } else {
    return false;
  }
  return true;
}

// Orders the interval by its parameters, the points with them.
void sort2(Interval& in) {
  if (in.t0 > in.t1) {
    std::swap(in.t0, in.t1);
    std::swap(in.p0, in.p1);
  }
}

// Does segment a-b cross segment c-d in the projected plane (axes i0, i1)?
// Franklin Antonio's test: solve for both parameters without dividing.
bool EDGE_EDGE_TEST(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, int i0, int i1) {
  const float Ax = b[i0] - a[i0];
  const float Ay = b[i1] - a[i1];
  const float Bx = c[i0] - d[i0];
  const float By = c[i1] - d[i1];
  const float Cx = a[i0] - c[i0];
  const float Cy = a[i1] - c[i1];
  const float f = Ay * Bx - Ax * By;
  const float e = By * Cx - Bx * Cy;
  if ((f > 0 && e >= 0 && e <= f) || (f < 0 && e <= 0 && e >= f)) {
    const float g = Ax * Cy - Ay * Cx;
    if (f > 0) return g >= 0 && g <= f;
    return g <= 0 && g >= f;
  }
  return false;
}

bool EDGE_AGAINST_TRI_EDGES(const Vec3& a, const Vec3& b, const Vec3& U0, const Vec3& U1,
                            const Vec3& U2, int i0, int i1) {
  return EDGE_EDGE_TEST(a, b, U0, U1, i0, i1) || EDGE_EDGE_TEST(a, b, U1, U2, i0, i1) ||
         EDGE_EDGE_TEST(a, b, U2, U0, i0, i1);
}

// Is p strictly on the same side of all three edges of U0-U1-U2 in the
// projected plane?
bool POINT_IN_TRI(const Vec3& p, const Vec3& U0, const Vec3& U1, const Vec3& U2, int i0, int i1) {
  auto side = [&](const Vec3& from, const Vec3& to) {
    const float a = to[i1] - from[i1];
    const float b = -(to[i0] - from[i0]);
    const float c = -a * from[i0] - b * from[i1];
    return a * p[i0] + b * p[i1] + c;
  };
  const float d0 = side(U0, U1);
  const float d1 = side(U1, U2);
  const float d2 = side(U2, U0);
  return d0 * d1 > 0 && d0 * d2 > 0;
}

}  // namespace

bool coplanar_tri_tri(const Vec3& N, const Vec3& V0, const Vec3& V1, const Vec3& V2,
                      const Vec3& U0, const Vec3& U1, const Vec3& U2) {
  // Project onto the axis-aligned plane where the triangles look largest.
  const Vec3 A{std::fabs(N[0]), std::fabs(N[1]), std::fabs(N[2])};
  int i0, i1;
  if (A[0] > A[1]) {
    if (A[0] > A[2]) {
      i0 = 1, i1 = 2;  // drop X
    } else {
      i0 = 0, i1 = 1;  // drop Z
    }
  } else if (A[2] > A[1]) {
    i0 = 0, i1 = 1;  // drop Z
  } else {
    i0 = 0, i1 = 2;  // drop Y
  }
  if (EDGE_AGAINST_TRI_EDGES(V0, V1, U0, U1, U2, i0, i1)) return true;
  if (EDGE_AGAINST_TRI_EDGES(V1, V2, U0, U1, U2, i0, i1)) return true;
  if (EDGE_AGAINST_TRI_EDGES(V2, V0, U0, U1, U2, i0, i1)) return true;
  // No edges cross: one triangle is inside the other, or they are apart.
  return POINT_IN_TRI(V0, U0, U1, U2, i0, i1) || POINT_IN_TRI(U0, V0, V1, V2, i0, i1);
}

bool tri_tri_intersect_with_isectline(const Vec3& V0, const Vec3& V1, const Vec3& V2,
                                      const Vec3& U0, const Vec3& U1, const Vec3& U2,
                                      bool& coplanar, Vec3& s1, Vec3& s2) {
  coplanar = false;
  // U's corners against V's plane: all strictly on one side means apart.
  const Vec3 N1 = cross(sub(V1, V0), sub(V2, V0));
  const std::array<float, 3> du = PlaneDistances(N1, -dot(N1, V0), U0, U1, U2);
  if (du[0] * du[1] > 0 && du[0] * du[2] > 0) return false;

  // And V's corners against U's plane.
  const Vec3 N2 = cross(sub(U1, U0), sub(U2, U0));
  const std::array<float, 3> dv = PlaneDistances(N2, -dot(N2, U0), V0, V1, V2);
  if (dv[0] * dv[1] > 0 && dv[0] * dv[2] > 0) return false;

  // Both triangles meet the line where the planes cross. Intervals along it
  // are compared on the axis where its direction is largest (ties go to the
  // lower axis); that keeps their order and avoids a square root.
  const Vec3 D = cross(N1, N2);
  int axis = 0;
  float largest = std::fabs(D[0]);
  if (std::fabs(D[1]) > largest) largest = std::fabs(D[1]), axis = 1;
  if (std::fabs(D[2]) > largest) axis = 2;
  const std::array<float, 3> vp{V0[axis], V1[axis], V2[axis]};
  const std::array<float, 3> up{U0[axis], U1[axis], U2[axis]};

  Interval a, b;
  if (!compute_intervals_isectline(V0, V1, V2, vp, dv, a) ||
      !compute_intervals_isectline(U0, U1, U2, up, du, b)) {
    // All corners of one triangle lie in the other's plane. (The second case
    // arises only when a triangle has no area, so that its plane is not
    // defined; it is treated the same way.)
    coplanar = true;
    return coplanar_tri_tri(N1, V0, V1, V2, U0, U1, U2);
  }
  sort2(a);
  sort2(b);
  if (a.t1 < b.t0 || b.t1 < a.t0) return false;

  // The common part of the two intervals, with its 3D ends.
  if (b.t0 < a.t0) {
    s1 = a.p0;
    s2 = b.t1 < a.t1 ? b.p1 : a.p1;
  } else {
    s1 = b.p0;
    s2 = b.t1 > a.t1 ? a.p1 : b.p1;
  }
  return true;
}

}  // namespace zorv::repair
