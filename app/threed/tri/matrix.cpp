/*
 * Builds and combines 4x4 transforms stored as row-major fields. Mul is the core product.
 * Translate, Scale and the Perspective method each build a plain matrix and multiply it on the
 * left of the receiver, so chained calls apply in call order. Frustum and Perspective build a
 * projection whose bottom row makes w equal to -z. LookAt builds a camera matrix. The MulPosition,
 * MulPositionW and MulDirection methods apply a matrix to points and directions.
 */
#include "threed/tri/matrix.h"

#include <cmath>

namespace zorv::tri {

Matrix Identity() {
  Matrix m;
  m.X00 = m.X11 = m.X22 = m.X33 = 1;
  return m;
}

Matrix Matrix::Mul(const Matrix& b) const {
  const Matrix& a = *this;
  Matrix m;
  // Entry rc is row r of a dotted with column c of b; a.Mul(b) applied to a vector runs b first,
  // then a.
  m.X00 = a.X00 * b.X00 + a.X01 * b.X10 + a.X02 * b.X20 + a.X03 * b.X30;
  m.X01 = a.X00 * b.X01 + a.X01 * b.X11 + a.X02 * b.X21 + a.X03 * b.X31;
  m.X02 = a.X00 * b.X02 + a.X01 * b.X12 + a.X02 * b.X22 + a.X03 * b.X32;
  m.X03 = a.X00 * b.X03 + a.X01 * b.X13 + a.X02 * b.X23 + a.X03 * b.X33;
  m.X10 = a.X10 * b.X00 + a.X11 * b.X10 + a.X12 * b.X20 + a.X13 * b.X30;
  m.X11 = a.X10 * b.X01 + a.X11 * b.X11 + a.X12 * b.X21 + a.X13 * b.X31;
  m.X12 = a.X10 * b.X02 + a.X11 * b.X12 + a.X12 * b.X22 + a.X13 * b.X32;
  m.X13 = a.X10 * b.X03 + a.X11 * b.X13 + a.X12 * b.X23 + a.X13 * b.X33;
  m.X20 = a.X20 * b.X00 + a.X21 * b.X10 + a.X22 * b.X20 + a.X23 * b.X30;
  m.X21 = a.X20 * b.X01 + a.X21 * b.X11 + a.X22 * b.X21 + a.X23 * b.X31;
  m.X22 = a.X20 * b.X02 + a.X21 * b.X12 + a.X22 * b.X22 + a.X23 * b.X32;
  m.X23 = a.X20 * b.X03 + a.X21 * b.X13 + a.X22 * b.X23 + a.X23 * b.X33;
  m.X30 = a.X30 * b.X00 + a.X31 * b.X10 + a.X32 * b.X20 + a.X33 * b.X30;
  m.X31 = a.X30 * b.X01 + a.X31 * b.X11 + a.X32 * b.X21 + a.X33 * b.X31;
  m.X32 = a.X30 * b.X02 + a.X31 * b.X12 + a.X32 * b.X22 + a.X33 * b.X32;
  m.X33 = a.X30 * b.X03 + a.X31 * b.X13 + a.X32 * b.X23 + a.X33 * b.X33;
  return m;
}

Matrix Matrix::Translate(Vertex v) const {
  Matrix t = Identity();
  t.X03 = v.X;
  t.X13 = v.Y;
  t.X23 = v.Z;
  // The translation goes on the left, so a point is first moved by this and then shifted:
  // Identity().Translate({1,0,0}).Scale({2,2,2}) takes (0,0,0) to (1,0,0), then to (2,0,0).
  return t.Mul(*this);
}

Matrix Matrix::Scale(Vertex v) const {
  // Fields default to zero, so setting the diagonal and X33 gives a full scale matrix.
  Matrix s;
  s.X00 = v.X;
  s.X11 = v.Y;
  s.X22 = v.Z;
  s.X33 = 1;
  return s.Mul(*this);
}

Matrix Matrix::Perspective(float fovy, float aspect, float near, float far) const {
  return tri::Perspective(fovy, aspect, near, far).Mul(*this);
}

Vertex Matrix::MulPosition(Vertex v) const {
  return {X00 * v.X + X01 * v.Y + X02 * v.Z + X03, X10 * v.X + X11 * v.Y + X12 * v.Z + X13,
          X20 * v.X + X21 * v.Y + X22 * v.Z + X23};
}

VectorW Matrix::MulPositionW(Vertex v) const {
  return {X00 * v.X + X01 * v.Y + X02 * v.Z + X03, X10 * v.X + X11 * v.Y + X12 * v.Z + X13,
          X20 * v.X + X21 * v.Y + X22 * v.Z + X23, X30 * v.X + X31 * v.Y + X32 * v.Z + X33};
}

Vertex Matrix::MulDirection(Vertex v) const {
  // Column 3 is skipped because a direction has w = 0; a zero result normalises to NaNs.
  return Vertex{X00 * v.X + X01 * v.Y + X02 * v.Z, X10 * v.X + X11 * v.Y + X12 * v.Z,
                X20 * v.X + X21 * v.Y + X22 * v.Z}
      .Normalize();
}

Matrix Frustum(float l, float r, float b, float t, float n, float f) {
  Matrix m;
  m.X00 = 2 * n / (r - l);
  m.X02 = (r + l) / (r - l);
  m.X11 = 2 * n / (t - b);
  m.X12 = (t + b) / (t - b);
  // Together with X32 = -1 this maps z = -n to -1 and z = -f to +1 after division by w: at z = -n,
  // z_clip = -n and w = n.
  m.X22 = (-f - n) / (f - n);
  m.X23 = -2 * n * f / (f - n);
  m.X32 = -1;
  return m;
}

Matrix Perspective(float fovy, float aspect, float near, float far) {
  constexpr float kPi = 3.14159265358979323846f;
  // Half the vertical angle in radians: fovy 90 gives pi/4, tan 1, so ymax equals near.
  const float angle = fovy * kPi / 360;
  const float ymax = near * static_cast<float>(std::tan(static_cast<double>(angle)));
  const float xmax = ymax * aspect;
  return Frustum(-xmax, xmax, -ymax, ymax, near, far);
}

Matrix LookAt(Vertex eye, Vertex center, Vertex up) {
  // z points from center back to eye, so the view looks down -z; each row holds one camera axis,
  // and the -axis·eye terms move eye to the origin.
  const Vertex z = eye.Sub(center).Normalize();
  const Vertex x = up.Cross(z).Normalize();
  const Vertex y = z.Cross(x);
  Matrix m;
  m.X00 = x.X, m.X01 = x.Y, m.X02 = x.Z, m.X03 = -x.Dot(eye);
  m.X10 = y.X, m.X11 = y.Y, m.X12 = y.Z, m.X13 = -y.Dot(eye);
  m.X20 = z.X, m.X21 = z.Y, m.X22 = z.Z, m.X23 = -z.Dot(eye);
  m.X33 = 1;
  return m;
}

}  // namespace zorv::tri
