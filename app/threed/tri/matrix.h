#pragma once

#include "threed/tri/vector_w.h"
#include "threed/tri/vertex.h"

namespace zorv::tri {

// A 4x4 single-precision matrix, row-major (Xrc is row r, column c), acting
// on column vectors: a translation sits in column 3.
struct Matrix {
  float X00 = 0, X01 = 0, X02 = 0, X03 = 0;
  float X10 = 0, X11 = 0, X12 = 0, X13 = 0;
  float X20 = 0, X21 = 0, X22 = 0, X23 = 0;
  float X30 = 0, X31 = 0, X32 = 0, X33 = 0;

  // The product this x b.
  Matrix Mul(const Matrix& b) const;
  // Each composes on the left: the new transform applies after this one.
  Matrix Translate(Vertex v) const;
  Matrix Scale(Vertex v) const;
  Matrix Perspective(float fovy, float aspect, float near, float far) const;

  // The first three rows applied to (X, Y, Z, 1); no division by w.
  Vertex MulPosition(Vertex v) const;
  // All four rows applied to (X, Y, Z, 1).
  VectorW MulPositionW(Vertex v) const;
  // The upper-left 3x3 block applied to v, then normalised.
  Vertex MulDirection(Vertex v) const;
};

Matrix Identity();
Matrix Frustum(float l, float r, float b, float t, float n, float f);
// fovy in degrees.
Matrix Perspective(float fovy, float aspect, float near, float far);
Matrix LookAt(Vertex eye, Vertex center, Vertex up);

}  // namespace zorv::tri
