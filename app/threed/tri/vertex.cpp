/*
 * Implements the Vertex methods and triangle helpers that need <cmath> or care at edge cases. Min
 * and Max go through double helpers that pass NaN on and order the signed zeros. Floor, Ceil, Abs
 * and rounding take a round trip through double. Area, Normal and NormalCalc share the cross
 * product of the two edges leaving a.
 */
#include "threed/tri/vertex.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "threed/tri/matrix.h"

namespace zorv::tri {
namespace {

double Min64(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  // Covers mixed zeros: Min64(+0, -0) returns b, which is -0.
  if (a == 0 && b == 0) return std::signbit(a) ? a : b;  // -0 is the smaller zero
  return a < b ? a : b;
}

double Max64(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0 && b == 0) return std::signbit(a) ? b : a;  // +0 is the larger zero
  return a > b ? a : b;
}

// Widening float to double is exact, and the result is one of the inputs, so narrowing back loses
// nothing.
float MinF(float a, float b) { return static_cast<float>(Min64(a, b)); }
float MaxF(float a, float b) { return static_cast<float>(Max64(a, b)); }

// Powers of ten as single-precision values (10^16 is not exact in float32,
// which is part of the rounding's result).
constexpr float kPow10[17] = {1e0f, 1e1f, 1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f, 1e8f,
                              1e9f, 1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f};

float RoundAt(float x, float f) {
  const float p = x * f;
  // Half away from zero: p = 2.5 gives floor(3.0) = 3, and p = -2.5 gives ceil(-3.0) = -3. p is
  // rounded to float before it is widened.
  const double r = p < 0 ? std::ceil(static_cast<double>(p) - 0.5)
                         : std::floor(static_cast<double>(p) + 0.5);
  // NaN, infinities and magnitudes beyond the 64-bit integers are already
  // whole numbers or have none; they come back as they were.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negation so that NaN, which fails both comparisons, also returns x.
  if (!(r > -kLimit && r < kLimit)) return x;
  // x = 1.25, f = 10: p = 12.5, r = 13, and the result is 13 / 10 = 1.3f.
  return static_cast<float>(static_cast<int64_t>(r)) / f;
}

float ModF(float x, float y) {
  const float q = x / y;
  const float fl = static_cast<float>(std::floor(static_cast<double>(q)));
  // Uses floor, not truncation, so the result takes y's sign: ModF(-1, 3) has fl = -1 and gives 2.
  return x - y * fl;
}

}  // namespace

float Vertex::Length() const { return std::sqrt(LengthSquared()); }

Vertex Vertex::Normalize() const {
  // Zero length makes d infinite, and 0 * inf gives the NaNs.
  const float d = 1 / Length();
  return {X * d, Y * d, Z * d};
}

Vertex Vertex::Min(Vertex w) const { return {MinF(X, w.X), MinF(Y, w.Y), MinF(Z, w.Z)}; }
Vertex Vertex::Max(Vertex w) const { return {MaxF(X, w.X), MaxF(Y, w.Y), MaxF(Z, w.Z)}; }
float Vertex::MinComponent() const { return MinF(MinF(X, Y), Z); }
float Vertex::MaxComponent() const { return MaxF(MaxF(X, Y), Z); }

Vertex Vertex::Abs() const {
  return {static_cast<float>(std::fabs(static_cast<double>(X))),
          static_cast<float>(std::fabs(static_cast<double>(Y))),
          static_cast<float>(std::fabs(static_cast<double>(Z)))};
}

Vertex Vertex::Floor() const {
  return {static_cast<float>(std::floor(static_cast<double>(X))),
          static_cast<float>(std::floor(static_cast<double>(Y))),
          static_cast<float>(std::floor(static_cast<double>(Z)))};
}

Vertex Vertex::Ceil() const {
  return {static_cast<float>(std::ceil(static_cast<double>(X))),
          static_cast<float>(std::ceil(static_cast<double>(Y))),
          static_cast<float>(std::ceil(static_cast<double>(Z)))};
}

Vertex Vertex::RoundPlaces(int n) const {
  const float f = kPow10[n];
  return {RoundAt(X, f), RoundAt(Y, f), RoundAt(Z, f)};
}

Vertex Vertex::Mod(Vertex w) const { return {ModF(X, w.X), ModF(Y, w.Y), ModF(Z, w.Z)}; }

Vertex Vertex::Perpendicular() const {
  // A NaN compares unequal to zero, so it takes the first branch.
  if (X != 0 || Y != 0) return Vertex{-Y, X, 0}.Normalize();
  if (Z != 0) return {0, 1, 0};
  return {};
}

float Vertex::SegmentDistance(Vertex a, Vertex b) const {
  const float l2 = a.DistanceSquared(b);
  // A segment of zero length is a single point.
  if (l2 == 0) return Distance(a);
  // t is the projection of this - a onto the segment, as a fraction of its length. With a =
  // (0,0,0), b = (2,0,0) and the point (1,1,0), t = 2 / 4 = 0.5, the nearest point is (1,0,0) and
  // the distance is 1.
  const float t = b.Sub(a).Dot(Sub(a)) / l2;
  if (t < 0) return Distance(a);
  if (t > 1) return Distance(b);
  return Distance(a.Add(b.Sub(a).MulScalar(t)));
}

bool Vertex::Less(Vertex w) const {
  // With a NaN, X != w.X holds but X < w.X does not, so each side compares false.
  if (X != w.X) return X < w.X;
  if (Y != w.Y) return Y < w.Y;
  return Z < w.Z;
}

bool Vertex::IsDegenerate() const {
  constexpr double kMax = std::numeric_limits<double>::max();
  for (float c : {X, Y, Z}) {
    const double d = c;
    // Float infinities widen to double infinities, which lie beyond double's largest finite value.
    if (std::isnan(d) || d > kMax || d < -kMax) return true;
  }
  return false;
}

Vertex Vertex::Transform(const Matrix& m) const { return m.MulPosition(*this); }

float Area(Vertex a, Vertex b, Vertex c) {
  const Vertex n = b.Sub(a).Cross(c.Sub(a));
  // The cross product's length is the parallelogram's area; the triangle is half of it.
  return n.Length() / 2;
}

Vertex Normal(Vertex a, Vertex b, Vertex c) {
  const Vertex n = b.Sub(a).Cross(c.Sub(a));
  const float l = n.Length();
  if (l == 0) return {};
  return n.DivScalar(l);
}

Vertex NormalCalc(Vertex a, Vertex b, Vertex c) {
  return b.Sub(a).Cross(c.Sub(a)).Normalize();
}

}  // namespace zorv::tri
