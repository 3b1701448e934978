#include "threed/tri/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "threed/tri/box.h"

namespace zorv::tri {
namespace {

void ExpectVertex(Vertex got, Vertex want) {
  EXPECT_FLOAT_EQ(got.X, want.X);
  EXPECT_FLOAT_EQ(got.Y, want.Y);
  EXPECT_FLOAT_EQ(got.Z, want.Z);
}

Matrix Sample() {
  Matrix m;
  float v = 1;
  for (float* f : {&m.X00, &m.X01, &m.X02, &m.X03, &m.X10, &m.X11, &m.X12, &m.X13, &m.X20,
                   &m.X21, &m.X22, &m.X23, &m.X30, &m.X31, &m.X32, &m.X33}) {
    *f = v++;
  }
  return m;
}

TEST(Matrix, MulIsRowTimesColumn) {
  const Matrix a = Sample();
  const Matrix b = Identity().Scale({2, 3, 4});
  const Matrix p = a.Mul(b);  // scales the columns of a
  EXPECT_EQ(p.X00, 2);
  EXPECT_EQ(p.X01, 6);
  EXPECT_EQ(p.X02, 12);
  EXPECT_EQ(p.X03, 4);
  EXPECT_EQ(p.X31, 14 * 3);
  const Matrix q = b.Mul(a);  // scales the rows of a
  EXPECT_EQ(q.X01, 4);
  EXPECT_EQ(q.X11, 18);
  EXPECT_EQ(q.X21, 40);
  EXPECT_EQ(q.X33, 16);
  // Entry (1, 2) of a x a: row 1 of a = 5 6 7 8, column 2 = 3 7 11 15.
  EXPECT_EQ(a.Mul(a).X12, 5 * 3 + 6 * 7 + 7 * 11 + 8 * 15);
}

TEST(Matrix, TranslateAndScaleComposeOnTheLeft) {
  const Matrix m = Identity().Scale({2, 2, 2});
  const Vertex p{1, 2, 3};
  // Translating after scaling: the offset is not scaled.
  ExpectVertex(m.Translate({10, 20, 30}).MulPosition(p), m.MulPosition(p).Add({10, 20, 30}));
  ExpectVertex(m.Translate({10, 20, 30}).MulPosition(p), {12, 24, 36});
  // Scaling after translating scales the offset too.
  ExpectVertex(Identity().Translate({1, 1, 1}).Scale({2, 3, 4}).MulPosition(p), {4, 9, 16});
  ExpectVertex(p.Transform(Identity().Translate({1, 0, 0})), {2, 2, 3});
}

TEST(Matrix, PositionsAndDirections) {
  const Matrix m = Sample();
  ExpectVertex(m.MulPosition({1, 1, 1}), {1 + 2 + 3 + 4, 5 + 6 + 7 + 8, 9 + 10 + 11 + 12});
  const VectorW w = m.MulPositionW({1, 0, 0});
  EXPECT_EQ(w.X, 1 + 4);
  EXPECT_EQ(w.W, 13 + 16);
  // Directions ignore the translation and come out normalised.
  ExpectVertex(Identity().Translate({5, 5, 5}).Scale({3, 3, 3}).MulDirection({0, 2, 0}),
               {0, 1, 0});
  const Vertex n = Matrix{}.MulDirection({1, 0, 0});
  EXPECT_TRUE(std::isnan(n.X));
}

TEST(Matrix, FrustumAndPerspective) {
  const Matrix f = Frustum(-1, 3, -2, 2, 1, 11);
  EXPECT_FLOAT_EQ(f.X00, 0.5f);
  EXPECT_FLOAT_EQ(f.X02, 0.5f);
  EXPECT_FLOAT_EQ(f.X11, 0.5f);
  EXPECT_FLOAT_EQ(f.X12, 0);
  EXPECT_FLOAT_EQ(f.X22, -1.2f);
  EXPECT_FLOAT_EQ(f.X23, -2.2f);
  EXPECT_EQ(f.X32, -1);
  EXPECT_EQ(f.X33, 0);

  const Matrix p = Perspective(90, 2, 1, 10);
  // ymax = tan(45 degrees) = 1, xmax = 2.
  EXPECT_FLOAT_EQ(p.X11, 1);
  EXPECT_FLOAT_EQ(p.X00, 0.5f);
  EXPECT_FLOAT_EQ(p.X22, -11.0f / 9);
  // The angle is formed in float32 with a float32 pi, then the tangent in
  // double: compare with exactly that recipe.
  const float ymax = 0.1f * static_cast<float>(std::tan(static_cast<double>(
                               30.0f * 3.14159265358979323846f / 360)));
  EXPECT_EQ(Perspective(30, 1, 0.1f, 100).X11, 2 * 0.1f / (ymax - -ymax));
  // The method multiplies the projection on the left.
  const Matrix t = Identity().Translate({0, 0, -5});
  const VectorW clip = t.Perspective(90, 1, 1, 10).MulPositionW({0, 0, 0});
  EXPECT_FLOAT_EQ(clip.W, 5);
}

TEST(Matrix, LookAt) {
  const Matrix m = LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  ExpectVertex(m.MulPosition({0, 0, 0}), {0, 0, -5});
  ExpectVertex(m.MulPosition({1, 2, 5}), {1, 2, 0});
  EXPECT_EQ(m.X33, 1);
  // An eye on +X looking at the origin with Z up: view X is model Y, view Y
  // is model Z, view Z is model X.
  const Matrix s = LookAt({5, 0, 0}, {0, 0, 0}, {0, 0, 1});
  ExpectVertex(s.MulPosition({5, 0, 0}), {0, 0, 0});
  ExpectVertex(s.MulPosition({0, 0, 1}), {0, 1, -5});
}

TEST(Box, SizeIsExtent) {
  const Box b{{-1, 2, 0}, {3, 5, 10}};
  ExpectVertex(b.Size(), {4, 3, 10});
}

}  // namespace
}  // namespace zorv::tri
