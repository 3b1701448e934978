#pragma once

namespace zorv::tri {

struct Matrix;
struct VectorW;

// A point, direction or normal in model space (millimetres, Z up). Every
// component and every operation is single precision unless a method says
// otherwise; results are meant to match float32 arithmetic bit for bit.
// Operations never change the receiver.
struct Vertex {
  float X = 0, Y = 0, Z = 0;

  Vertex Add(Vertex w) const { return {X + w.X, Y + w.Y, Z + w.Z}; }
  Vertex Sub(Vertex w) const { return {X - w.X, Y - w.Y, Z - w.Z}; }
  Vertex Mul(Vertex w) const { return {X * w.X, Y * w.Y, Z * w.Z}; }
  Vertex Div(Vertex w) const { return {X / w.X, Y / w.Y, Z / w.Z}; }
  Vertex AddScalar(float s) const { return {X + s, Y + s, Z + s}; }
  Vertex SubScalar(float s) const { return {X - s, Y - s, Z - s}; }
  Vertex MulScalar(float s) const { return {X * s, Y * s, Z * s}; }
  Vertex DivScalar(float s) const { return {X / s, Y / s, Z / s}; }
  Vertex Negate() const { return {-X, -Y, -Z}; }

  float Dot(Vertex w) const { return X * w.X + Y * w.Y + Z * w.Z; }
  Vertex Cross(Vertex w) const {
    return {Y * w.Z - Z * w.Y, Z * w.X - X * w.Z, X * w.Y - Y * w.X};
  }
  float LengthSquared() const { return Dot(*this); }
  float Length() const;
  float DistanceSquared(Vertex w) const { return Sub(w).LengthSquared(); }
  float Distance(Vertex w) const { return Sub(w).Length(); }

  // Multiplies by one reciprocal of the length. The zero vector has no
  // direction and comes out as three NaNs; callers that may meet it check.
  Vertex Normalize() const;
  Vertex Lerp(Vertex w, float t) const { return Add(w.Sub(*this).MulScalar(t)); }
  Vertex LerpDistance(Vertex w, float d) const { return Add(w.Sub(*this).Normalize().MulScalar(d)); }
  Vertex Reflect(Vertex n) const { return Sub(n.MulScalar(2 * Dot(n))); }

  // Computed in double precision: a NaN operand gives NaN, and -0 is the
  // smaller of the two zeros.
  Vertex Min(Vertex w) const;
  Vertex Max(Vertex w) const;
  float MinComponent() const;
  float MaxComponent() const;

  // Floor, Ceil and Abs go through double precision and back.
  Vertex Abs() const;
  Vertex Floor() const;
  Vertex Ceil() const;
  // Rounds half away from zero at n decimal places (0 <= n <= 16).
  Vertex RoundPlaces(int n) const;
  Vertex Round() const { return RoundPlaces(0); }
  // x - y * floor(x / y) per component; a zero divisor gives NaN.
  Vertex Mod(Vertex w) const;

  // A unit vector at right angles to this one in the XY plane; (0, 1, 0) for
  // a vector along Z and the zero vector for zero.
  Vertex Perpendicular() const;
  // Distance from this point to the segment a-b.
  float SegmentDistance(Vertex a, Vertex b) const;
  // Lexicographic order by X, then Y, then Z.
  bool Less(Vertex w) const;
  // True when any component is NaN or infinite.
  bool IsDegenerate() const;

  Vertex Transform(const Matrix& m) const;
  // (X, Y, Z, 1). The return type is spelled with its namespace because the
  // method shares the type's name.
  tri::VectorW VectorW() const;
};

// Triangle helpers over the cross product n of the two edges leaving a; the
// winding a -> b -> c decides the sign of the normal.
float Area(Vertex a, Vertex b, Vertex c);
// Unit normal, or (0, 0, 0) when the triangle has no area.
Vertex Normal(Vertex a, Vertex b, Vertex c);
// Unit normal without the guard: NaNs for a triangle without area.
Vertex NormalCalc(Vertex a, Vertex b, Vertex c);

}  // namespace zorv::tri
