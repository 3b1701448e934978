#include "threed/mesh/placement.h"

#include <array>
#include <cmath>
#include <numbers>

namespace zorv::mesh {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Sine and cosine of an angle in degrees; whole quarter turns are exact, so
// a model turned by 90 degrees keeps its edges on the same grid.
std::pair<double, double> SinCos(double degrees) {
  const double r = std::fmod(degrees, 360.0);
  const double quarters = r / 90.0;
  if (quarters == std::trunc(quarters)) {
    switch ((static_cast<int>(quarters) % 4 + 4) % 4) {
      case 0: return {0.0, 1.0};
      case 1: return {1.0, 0.0};
      case 2: return {0.0, -1.0};
      default: return {-1.0, 0.0};
    }
  }
  const double rad = r * std::numbers::pi / 180.0;
  return {std::sin(rad), std::cos(rad)};
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    }
  }
  return m;
}

// Rotation about X, then Y, then Z, after the scale: Rz * Ry * Rx * S.
Matrix Linear(const format::Placement& p) {
  const auto [sx, cx] = SinCos(p.RotateX);
  const auto [sy, cy] = SinCos(p.RotateY);
  const auto [sz, cz] = SinCos(p.RotateZ);
  const Matrix rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const Matrix ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const Matrix rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  const Matrix s{{{p.ScaleX, 0, 0}, {0, p.ScaleY, 0}, {0, 0, p.ScaleZ}}};
  return Multiply(rz, Multiply(ry, Multiply(rx, s)));
}

}  // namespace

void Place(const format::Placement& p, tri::Tris& store, boundary::Boundaries& box) {
  if (p.IsIdentity() || store.V.empty() || box.Zmax < box.Zmin) return;
  const Matrix m = Linear(p);
  const double c[3] = {(double(box.Xmin) + box.Xmax) / 2, (double(box.Ymin) + box.Ymax) / 2,
                       (double(box.Zmin) + box.Zmax) / 2};
  double lowest = INFINITY;
  for (tri::Vertex& v : store.V) {
    const double d[3] = {v.X - c[0], v.Y - c[1], v.Z - c[2]};
    double out[3];
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2] + c[i];
    v = {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
    if (std::isfinite(v.Z) && v.Z < lowest) lowest = v.Z;
  }
  // Stands on the plate.
  const float down = std::isfinite(lowest) ? static_cast<float>(lowest) : 0.0f;
  boundary::Boundaries placed;
  for (tri::Vertex& v : store.V) {
    v.Z -= down;
    placed.Update(v.X, v.Y, v.Z);
  }
  box = placed;
  // Each triangle starts at its lowest corner again, with the ties broken as
  // the store breaks them while loading.
  for (size_t i = 0; i + 2 < store.T.size(); i += 3) {
    const uint32_t a = store.T[i], b = store.T[i + 1], c2 = store.T[i + 2];
    const float za = store.V[a].Z, zb = store.V[b].Z, zc = store.V[c2].Z;
    if (za < zb && za < zc) continue;
    if (zb < zc) {
      store.T[i] = b, store.T[i + 1] = c2, store.T[i + 2] = a;
    } else {
      store.T[i] = c2, store.T[i + 1] = a, store.T[i + 2] = b;
    }
  }
}

}  // namespace zorv::mesh
