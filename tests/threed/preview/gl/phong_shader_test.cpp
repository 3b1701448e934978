/*
 * Checks the Phong shader and the interpolate helpers. NewPhongShader fills in a default material.
 * Vertex sends a model point through the whole 4x4 matrix and does not divide by w. Fragment
 * builds a colour from ambient, diffuse and highlight parts, each times ObjectColor, keeps the
 * object's alpha and limits each channel to 1.
 */
#include "threed/preview/gl/phong_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "threed/preview/gl/interpolate.h"

namespace zorv::gl {
namespace {

// Used to build a normal that is not a number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Three equal components whose squares sum to about 1, so this is a unit direction; used as the
// normal it gives n . L of 1, and negated it gives -1.
const tri::Vertex kLight{0.57735026f, 0.57735026f, 0.57735026f};

// All four channels, alpha included, must each lie within tol.
void ExpectColorNear(Color got, Color want, float tol = 1e-5f) {
  EXPECT_NEAR(got.R, want.R, tol);
  EXPECT_NEAR(got.G, want.G, tol);
  EXPECT_NEAR(got.B, want.B, tol);
  EXPECT_NEAR(got.A, want.A, tol);
}

// X03 and X23 hold the translation, so Translate({1, 2, 3}) shows there as 1 and 3. ObjectColor
// starts at zero, which Fragment returns as the discard colour.
TEST(PhongShader, NewPhongShaderSetsTheUsualMaterial) {
  const tri::Matrix m = tri::Identity().Translate({1, 2, 3});
  const PhongShader s = NewPhongShader(m, kLight, {4, 5, 6});
  EXPECT_EQ(s.Matrix.X03, 1);
  EXPECT_EQ(s.Matrix.X23, 3);
  EXPECT_EQ(s.LightDirection.X, kLight.X);
  EXPECT_EQ(s.CameraPosition.Z, 6);
  EXPECT_EQ(s.ObjectColor, (Color{0, 0, 0, 0}));
  EXPECT_EQ(s.AmbientColor, (Color{0.2f, 0.2f, 0.2f, 1}));
  EXPECT_EQ(s.DiffuseColor, (Color{0.8f, 0.8f, 0.8f, 1}));
  EXPECT_EQ(s.SpecularColor, (Color{1, 1, 1, 1}));
  EXPECT_EQ(s.SpecularPower, 32);
}

TEST(PhongShader, VertexAppliesTheWholeMatrix) {
  tri::Matrix m = tri::Identity().Translate({1, 0, 0});
  m.X32 = -1;  // w = 1 - z
  const PhongShader s = NewPhongShader(m, kLight, {});
  // Worked through: x = 2 + 1 = 3, y = 3, z = 0.5, and the changed row gives w = 1 - 0.5 = 0.5; X
  // is left undivided by W.
  const tri::VectorW c = s.Vertex({2, 3, 0.5f});
  EXPECT_EQ(c.X, 3);
  EXPECT_EQ(c.Y, 3);
  EXPECT_EQ(c.Z, 0.5f);
  EXPECT_EQ(c.W, 0.5f);
}

TEST(PhongShader, FaceAwayFromTheLightGetsOnlyAmbient) {
  PhongShader s = NewPhongShader(tri::Identity(), kLight, {0, 0, 100});
  s.ObjectColor = {1, 0.5f, 1, 0.75f};
  // n . L is -1, so there is no diffuse part and no highlight: each channel is the object's times
  // ambient 0.2 (1 to 0.2, 0.5 to 0.1), while alpha stays at 0.75, unscaled.
  const Color c = s.Fragment({0, 0, 0}, kLight.Negate());
  EXPECT_EQ(c, (Color{0.2f, 0.1f, 0.2f, 0.75f}));
}

TEST(PhongShader, LitFaceAddsDiffuseAndSpecularThenLimitsToOne) {
  PhongShader s = NewPhongShader(tri::Identity(), kLight, {});
  s.ObjectColor = {0.4f, 0.25f, 1, 0.5f};
  // The light reflected about +Z leaves along (-a, -a, a); an eye along
  // (1, 1, 0) sees none of it.
  s.CameraPosition = {10, 10, 0};
  // The highlight is missed, so each channel is the object's times 0.2 ambient plus 0.8 times n .
  // L.
  const Color plain = s.Fragment({0, 0, 0}, {0, 0, 1});
  const float diffuse = kLight.Z;  // n . L with n = +Z
  ExpectColorNear(plain, {0.4f * (0.2f + 0.8f * diffuse), 0.25f * (0.2f + 0.8f * diffuse),
                          1 * (0.2f + 0.8f * diffuse), 0.5f});

  // Eye on the mirror direction of the light: full highlight, and the
  // channels above 1 are limited.
  s.CameraPosition = kLight.MulScalar(10);
  const Color shiny = s.Fragment({0, 0, 0}, kLight);
  // With n = L, ambient plus diffuse is 1 and the highlight adds 1 more, also times the object
  // colour: R = 0.4 * 2 = 0.8, G = 0.25 * 2 = 0.5, B = 1 * 2 limited to 1, and alpha is untouched.
  ExpectColorNear(shiny, {0.8f, 0.5f, 1, 0.5f}, 1e-4f);
}

TEST(PhongShader, NormalThatIsNotANumberGetsTheFixedLight) {
  PhongShader s = NewPhongShader(tri::Identity(), kLight, {0, 0, 10});
  s.ObjectColor = {0.5f, 1, 2, 0.25f};
  // A NaN normal skips the lighting sum: each colour channel is the object's times one fixed
  // factor, and alpha is kept.
  const Color c = s.Fragment({0, 0, 0}, {kNaN, kNaN, kNaN});
  EXPECT_FLOAT_EQ(c.R, 0.5f * 0.6997561f);
  EXPECT_FLOAT_EQ(c.G, 0.6997561f);
  EXPECT_FLOAT_EQ(c.B, 1);  // 2 * 0.6997561 limited to 1
  EXPECT_EQ(c.A, 0.25f);
}

TEST(PhongShader, ZeroObjectColorIsTheDiscardColor) {
  const PhongShader s = NewPhongShader(tri::Identity(), kLight, {0, 0, 10});
  // The default zero ObjectColor gives kDiscard, whatever the position and normal.
  EXPECT_EQ(s.Fragment({1, 2, 3}, kLight), kDiscard);
}

TEST(Interpolate, VectorsAreWeightedSumsTimesScale) {
  // 0.5 * (1, 0, 0) + 0.25 * (0, 2, 0) + 0.125 * (0, 0, 4) = (0.5, 0.5, 0.5), and times the scale
  // 2 this is (1, 1, 1).
  const tri::Vertex v = InterpolateVectors({1, 0, 0}, {0, 2, 0}, {0, 0, 4}, 0.5f, 0.25f, 0.125f, 2);
  EXPECT_EQ(v.X, 1);
  EXPECT_EQ(v.Y, 1);
  EXPECT_EQ(v.Z, 1);
}

TEST(Interpolate, NormalIsTheFaceNormalOfTheGivenOrder) {
  const tri::Vertex a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  // The result is the unit normal of (b - a) x (c - a); the weights and the scale 1.5 leave its
  // length at 1.
  const tri::Vertex up = InterpolateNormal(a, b, c, 0.2f, 0.3f, 0.5f, 1.5f);
  EXPECT_FLOAT_EQ(up.Z, 1);
  EXPECT_FLOAT_EQ(up.X, 0);
  // Reversing the corner order flips the normal to -Z.
  const tri::Vertex down = InterpolateNormal(c, b, a, 0.2f, 0.3f, 0.5f, 1.5f);
  EXPECT_FLOAT_EQ(down.Z, -1);
  // Three points on one line span no face, so the normal comes back as NaN.
  const tri::Vertex none = InterpolateNormal(a, b, {2, 0, 0}, 0.2f, 0.3f, 0.5f, 1);
  EXPECT_TRUE(std::isnan(none.X));
}

}  // namespace
}  // namespace zorv::gl
