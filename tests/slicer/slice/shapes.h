#pragma once

// Closed triangle meshes built in code, with outward-facing winding, and the
// exact areas of their cross-sections. Shared vertices are computed once, so
// the store's de-duplication welds them into common vertex ids.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "threed/tri/tris.h"

namespace zorv::testing {

using tri::Vertex;
using Triangle = std::array<Vertex, 3>;

struct Shape {
  std::vector<Triangle> T;

  // Quad a-b-c-d, counter-clockwise seen from outside.
  void Quad(Vertex a, Vertex b, Vertex c, Vertex d) {
    T.push_back({a, b, c});
    T.push_back({a, c, d});
  }
  void Add(const Shape& s) { T.insert(T.end(), s.T.begin(), s.T.end()); }
};

// A loop of points in the XY plane.
using Ring = std::vector<std::array<float, 2>>;

inline Vertex At(const std::array<float, 2>& p, float z) { return {p[0], p[1], z}; }

// Regular n-gon of circumradius r around (cx, cy), counter-clockwise,
// starting at angle phase.
inline Ring Circle(float cx, float cy, float r, int n, double phase = 0) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = phase + 2 * std::numbers::pi * k / n;
    ring.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
  }
  return ring;
}

inline Ring Square(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Vertical walls along a ring from z0 to z1. A counter-clockwise ring gets
// walls facing out of it (an outline); a clockwise one walls facing into it
// (the sides of a hole).
inline void Walls(Shape& s, const Ring& ring, float z0, float z1) {
  for (size_t k = 0; k < ring.size(); ++k) {
    const auto& p = ring[k];
    const auto& q = ring[(k + 1) % ring.size()];
    s.Quad(At(p, z0), At(q, z0), At(q, z1), At(p, z1));
  }
}

// A prism over a convex counter-clockwise ring: walls and two fans.
inline Shape Prism(const Ring& ring, float z0, float z1) {
  Shape s;
  Walls(s, ring, z0, z1);
  for (size_t k = 1; k + 1 < ring.size(); ++k) {
    s.T.push_back({At(ring[0], z1), At(ring[k], z1), At(ring[k + 1], z1)});
    s.T.push_back({At(ring[0], z0), At(ring[k + 1], z0), At(ring[k], z0)});
  }
  return s;
}

inline Shape Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return Prism(Square(x0, y0, x1, y1), z0, z1);
}

// A prism with a through-hole: outer and inner rings counter-clockwise with
// the same number of points, each inner point seen from the outer one in the
// same direction from a common centre (two squares, two circles...).
inline Shape PiercedPrism(const Ring& outer, const Ring& inner, float z0, float z1) {
  Shape s;
  Walls(s, outer, z0, z1);
  Ring hole(inner.rbegin(), inner.rend());
  Walls(s, hole, z0, z1);
  const size_t n = outer.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t m = (k + 1) % n;
    s.Quad(At(outer[k], z1), At(outer[m], z1), At(inner[m], z1), At(inner[k], z1));
    s.Quad(At(outer[k], z0), At(inner[k], z0), At(inner[m], z0), At(outer[m], z0));
  }
  return s;
}

// Surface of revolution around the Z axis through (cx, cy): the profile is a
// list of (radius, z) points; consecutive profile points make a band of
// planar trapezoids, so every horizontal cut is a regular n-gon (or a ring
// of them). A profile point of radius 0 is a pole. The profile runs with the
// solid on its left (counter-clockwise in the radius-z half plane).
inline Shape Revolve(float cx, float cy, const std::vector<std::array<float, 2>>& profile, int n) {
  std::vector<std::vector<Vertex>> rings;
  for (const auto& [r, z] : profile) {
    std::vector<Vertex> ring;
    for (int k = 0; k < n; ++k) {
      if (r == 0) {
        ring.push_back({cx, cy, z});
        continue;
      }
      const double a = 2 * std::numbers::pi * k / n;
      ring.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)), z});
    }
    rings.push_back(std::move(ring));
  }
  Shape s;
  for (size_t j = 0; j + 1 < rings.size(); ++j) {
    const auto& lo = rings[j];
    const auto& hi = rings[(j + 1) % rings.size()];
    for (int k = 0; k < n; ++k) {
      const int m = (k + 1) % n;
      const bool loPole = profile[j][0] == 0;
      const bool hiPole = profile[j + 1][0] == 0;
      if (loPole && hiPole) continue;
      if (loPole) {
        s.T.push_back({lo[k], hi[m], hi[k]});
      } else if (hiPole) {
        s.T.push_back({lo[k], lo[m], hi[k]});
      } else {
        s.Quad(lo[k], lo[m], hi[m], hi[k]);
      }
    }
  }
  return s;
}

// Area of a regular n-gon of circumradius r.
inline double NGonArea(double r, int n) {
  return 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n);
}

// Sphere as latitude bands: `bands` bands from pole to pole, n-gon rings.
struct Sphere {
  float cx = 0, cy = 0, cz = 0, r = 1;
  int n = 96, bands = 48;

  std::vector<std::array<float, 2>> Profile() const {
    std::vector<std::array<float, 2>> p;
    for (int j = 0; j <= bands; ++j) {
      const double phi = -std::numbers::pi / 2 + std::numbers::pi * j / bands;
      const float rr = (j == 0 || j == bands) ? 0.0f : static_cast<float>(r * std::cos(phi));
      p.push_back({rr, static_cast<float>(cz + r * std::sin(phi))});
    }
    return p;
  }
  Shape Mesh() const { return Revolve(cx, cy, Profile(), n); }
  // Exact cross-section of the mesh at height z.
  double AreaAt(double z) const { return ProfileArea(Profile(), z, n); }

  // The cut radius of each profile edge crossing z, interpolated along it.
  static double ProfileArea(const std::vector<std::array<float, 2>>& p, double z, int n) {
    double area = 0;
    for (size_t j = 0; j + 1 < p.size(); ++j) {
      const double z0 = p[j][1], z1 = p[j + 1][1];
      // Half-open, so a cut through a profile point counts one of its edges.
      if (z0 == z1 || z < std::min(z0, z1) || z >= std::max(z0, z1)) continue;
      const double rr = p[j][0] + (p[j + 1][0] - p[j][0]) * (z - z0) / (z1 - z0);
      // Upward edges bound the solid from outside, downward ones from inside.
      area += (z1 > z0 ? 1 : -1) * NGonArea(rr, n);
    }
    return area;
  }
};

// Torus around the Z axis: tube of radius r at distance R, m-gon tube
// profile, n-gon rings. The tube profile is a closed loop.
struct Torus {
  float cx = 0, cy = 0, cz = 0, R = 3, r = 1;
  int n = 96, m = 32;
  double phase = 0.1;  // turns the tube profile off the layer heights

  std::vector<std::array<float, 2>> Profile() const {
    std::vector<std::array<float, 2>> p;
    for (int j = 0; j <= m; ++j) {
      const double phi = phase + 2 * std::numbers::pi * (j % m) / m;
      p.push_back({static_cast<float>(R + r * std::cos(phi)), static_cast<float>(cz + r * std::sin(phi))});
    }
    return p;
  }
  Shape Mesh() const { return Revolve(cx, cy, Profile(), n); }
  double AreaAt(double z) const { return Sphere::ProfileArea(Profile(), z, n); }
};

// The store as a reader fills it, sorted by height.
inline tri::Tris Store(const Shape& s, bool sort = true) {
  tri::Tris t;
  t.Reset();
  for (const auto& tr : s.T) t.InsertTri(tr[0], tr[1], tr[2]);
  t.TriCount = static_cast<uint32_t>(s.T.size());
  t.Finalized();
  if (sort) t.SortByZ();
  return t;
}

inline tri::Vertex Normal(const Triangle& t) { return tri::Normal(t[0], t[1], t[2]); }

inline void WriteBinarySTL(const Shape& s, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  char header[80] = {};
  out.write(header, sizeof header);
  const uint32_t count = static_cast<uint32_t>(s.T.size());
  out.write(reinterpret_cast<const char*>(&count), 4);
  for (const auto& t : s.T) {
    const Vertex n = Normal(t);
    const float f[12] = {n.X,    n.Y,    n.Z,    t[0].X, t[0].Y, t[0].Z,
                         t[1].X, t[1].Y, t[1].Z, t[2].X, t[2].Y, t[2].Z};
    out.write(reinterpret_cast<const char*>(f), sizeof f);
    const uint16_t attr = 0;
    out.write(reinterpret_cast<const char*>(&attr), 2);
  }
}

// OBJ with one "v" line per distinct corner position (in first-use order)
// and one "f" line per triangle. Numbers are printed so they read back as
// the same floats.
inline void WriteOBJ(const Shape& s, const std::string& path) {
  std::ofstream out(path);
  std::vector<Vertex> vs;
  auto id = [&](const Vertex& v) {
    for (size_t k = 0; k < vs.size(); ++k) {
      if (vs[k].X == v.X && vs[k].Y == v.Y && vs[k].Z == v.Z) return k + 1;
    }
    vs.push_back(v);
    char line[128];
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v.X, v.Y, v.Z);
    out << line;
    return vs.size();
  };
  std::string faces;
  for (const auto& t : s.T) {
    const size_t a = id(t[0]), b = id(t[1]), c = id(t[2]);
    faces += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
  }
  out << faces;
}

}  // namespace zorv::testing
