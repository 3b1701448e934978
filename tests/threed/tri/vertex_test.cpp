/*
 * Unit tests for Vertex, its free triangle helpers Normal, NormalCalc and Area, and VectorW, using
 * GoogleTest. Each test builds small vectors whose results can be checked by hand. Most compare
 * component by component through ExpectVertex, and a few compare bit for bit with EXPECT_EQ where
 * float32 rounding is itself the subject. Several cases feed in NaN, infinities and signed zeros
 * to pin down how those values flow through rounding, min/max, ordering and the degeneracy check.
 */
#include "threed/tri/vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "threed/tri/matrix.h"
#include "threed/tri/vector_w.h"

namespace zorv::tri {
namespace {

// Quiet NaN and positive infinity serve as inputs that have no integer value, that compare unequal
// to everything, or that make a vertex degenerate.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each component is compared within four units in the last place by EXPECT_FLOAT_EQ, so results
// from different float operation orders still pass; Y and Z are still checked when X fails,
// because EXPECT does not stop the test.
void ExpectVertex(Vertex got, Vertex want) {
  EXPECT_FLOAT_EQ(got.X, want.X);
  EXPECT_FLOAT_EQ(got.Y, want.Y);
  EXPECT_FLOAT_EQ(got.Z, want.Z);
}

// NaN never equals itself, so NaN results are tested with std::isnan instead of ExpectVertex; this
// helper requires NaN in all three components.
bool AllNaN(Vertex v) { return std::isnan(v.X) && std::isnan(v.Y) && std::isnan(v.Z); }

TEST(Vertex, ArithmeticAndProducts) {
  const Vertex a{1, 2, 3}, b{4, -5, 6};
  ExpectVertex(a.Add(b), {5, -3, 9});
  ExpectVertex(a.Sub(b), {-3, 7, -3});
  ExpectVertex(a.Mul(b), {4, -10, 18});
  ExpectVertex(b.Div(a), {4, -2.5f, 2});
  // The scalar operations apply left to right: {1,2,3} times 2 is {2,4,6}, minus 1 is {1,3,5},
  // plus 0.5 is {1.5,3.5,5.5}, and halved is {0.75,1.75,2.75}.
  ExpectVertex(a.MulScalar(2).SubScalar(1).AddScalar(0.5f).DivScalar(2), {0.75f, 1.75f, 2.75f});
  ExpectVertex(b.Negate(), {-4, 5, -6});
  ExpectVertex(b.Abs(), {4, 5, 6});
  EXPECT_FLOAT_EQ(a.Dot(b), 4 - 10 + 18);
  ExpectVertex(Vertex{1, 0, 0}.Cross({0, 1, 0}), {0, 0, 1});
  // The cross product is written out as (ay*bz - az*by, az*bx - ax*bz, ax*by - ay*bx), which gives
  // {27, 6, -13}.
  ExpectVertex(a.Cross(b), {2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4});
  EXPECT_FLOAT_EQ((Vertex{3, 4, 12}.Length()), 13);
  EXPECT_FLOAT_EQ((Vertex{3, 4, 12}.LengthSquared()), 169);
  // {4,6,3} minus {1,2,3} is {3,4,0}, a 3-4-5 triangle, so the distance is 5 and its square is 25.
  EXPECT_FLOAT_EQ(a.Distance({4, 6, 3}), 5);
  EXPECT_FLOAT_EQ(a.DistanceSquared({4, 6, 3}), 25);
  ExpectVertex(Vertex{0, 0, 0}.Lerp({10, 20, 30}, 0.25f), {2.5f, 5, 7.5f});
  // LerpDistance moves a fixed distance toward the target rather than a fraction of the way: 2
  // units along the 10-unit Z gap from {1,1,1} lands at {1,1,3}.
  ExpectVertex(Vertex{1, 1, 1}.LerpDistance({1, 1, 11}, 2), {1, 1, 3});
  // Reflecting about a Y normal flips only the Y component: {1,-1,0} minus 2*(-1)*{0,1,0} is
  // {1,1,0}.
  ExpectVertex(Vertex{1, -1, 0}.Reflect({0, 1, 0}), {1, 1, 0});
}

TEST(Vertex, NormalizeOfZeroIsNaN) {
  ExpectVertex(Vertex{0, 3, 4}.Normalize(), {0, 0.6f, 0.8f});
  // A zero vector gets no special case, so Normalize gives NaN in every component rather than a
  // zero vector.
  EXPECT_TRUE(AllNaN(Vertex{}.Normalize()));
  // Coincident endpoints give no direction to move along, and the result is NaN, as with a zero
  // Normalize.
  EXPECT_TRUE(AllNaN(Vertex{2, 2, 2}.LerpDistance({2, 2, 2}, 1)));
}

TEST(Vertex, NormalizeUsesOneSinglePrecisionReciprocal) {
  // Multiplying by 1/len differs from dividing by len in float32 for some
  // inputs; the reciprocal form is the one kept.
  const Vertex v{1, 1, 1};
  const float inv = 1 / std::sqrt(3.0f);
  const Vertex n = v.Normalize();
  // EXPECT_EQ rather than EXPECT_FLOAT_EQ, so the component must match the single-precision
  // product with the reciprocal bit for bit.
  EXPECT_EQ(n.X, 1 * inv);
  EXPECT_EQ(n.Z, 1 * inv);
}

TEST(Vertex, TriangleNormalAndArea) {
  const Vertex a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  // Seen from +Z, the order a, b, c runs counter-clockwise and gives the unit normal +Z.
  ExpectVertex(Normal(a, b, c), {0, 0, 1});
  ExpectVertex(Normal(a, c, b), {0, 0, -1});  // winding decides the sign
  // A right triangle with legs 2 and 2 has area 2*2/2 = 2.
  EXPECT_FLOAT_EQ(Area(a, b, c), 2);
  // Collinear points: Normal is guarded, NormalCalc is not.
  const Vertex p{0, 0, 0}, q{1, 1, 1}, r{2, 2, 2};
  // The three points lie on one line, so their cross product is zero: Normal returns the zero
  // vector and Area returns exactly 0.
  ExpectVertex(Normal(p, q, r), {0, 0, 0});
  EXPECT_TRUE(AllNaN(NormalCalc(p, q, r)));
  EXPECT_EQ(Area(p, q, r), 0);
  // On a non-degenerate triangle the unguarded NormalCalc agrees with Normal.
  ExpectVertex(NormalCalc(a, b, c), {0, 0, 1});
}

TEST(Vertex, RoundHalvesAwayFromZero) {
  // Halves round away from zero in both directions, -2.5 to -3 and 2.5 to 3, where
  // round-half-to-even would give -2 and 2.
  ExpectVertex(Vertex{-2.5f, 2.5f, 0.49f}.Round(), {-3, 3, 0});
  // 1.4999999f is stored just below 1.5, so it rounds down to 1.
  ExpectVertex(Vertex{-0.5f, 0.5f, 1.4999999f}.Round(), {-1, 1, 1});
  // RoundPlaces(1) works at a scale of 10: 1.25 becomes 12.5, rounds to 13 and comes back as 1.3.
  ExpectVertex(Vertex{1.25f, -1.25f, 3.14159f}.RoundPlaces(1), {1.3f, -1.3f, 3.1f});
}

TEST(Vertex, RoundPlacesScalesInSinglePrecision) {
  // 1.005f is 1.00499999..., so in double precision it scales to 100.4999...
  // and rounds down; the float32 product is exactly 100.5 and rounds up.
  EXPECT_EQ(Vertex({1.005f, 0, 0}).RoundPlaces(2).X, 101.0f / 100.0f);
  EXPECT_EQ(std::floor(1.005f * 100.0 + 0.5) / 100.0, 1.0);  // what double would give
}

TEST(Vertex, RoundKeepsValuesWithoutAnInteger) {
  // 3e30 is far above 2^24, where every float is already a whole number, so it comes back
  // unchanged, as do NaN and infinity.
  const Vertex r = Vertex{kNaN, kInf, 3e30f}.Round();
  EXPECT_TRUE(std::isnan(r.X));
  EXPECT_EQ(r.Y, kInf);
  EXPECT_EQ(r.Z, 3e30f);
}

TEST(Vertex, FloorCeilMod) {
  ExpectVertex(Vertex{-0.5f, 1.5f, 2}.Floor(), {-1, 1, 2});
  ExpectVertex(Vertex{-0.5f, 1.5f, 2}.Ceil(), {0, 2, 2});
  // The remainder takes the sign of the divisor, as floored modulo gives: 5.5 mod 2 is 1.5, -1 mod
  // 3 is 2, and 7 mod -2 is -1.
  ExpectVertex(Vertex{5.5f, -1, 7}.Mod({2, 3, -2}), {1.5f, 2, -1});
  // A zero divisor gives NaN in every component, including 0 mod 0.
  const Vertex z = Vertex{1, 0, -1}.Mod({0, 0, 0});
  EXPECT_TRUE(AllNaN(z));
}

TEST(Vertex, MinMaxPropagateNaNAndOrderSignedZeros) {
  // A NaN in either operand wins, -0 counts as smaller than +0, and -infinity is kept as the
  // minimum.
  const Vertex m = Vertex{kNaN, -0.0f, 1}.Min({1, 0.0f, -kInf});
  EXPECT_TRUE(std::isnan(m.X));
  EXPECT_EQ(m.Y, 0);
  EXPECT_TRUE(std::signbit(m.Y));
  EXPECT_EQ(m.Z, -kInf);
  // Here the NaN and the -0 sit in the argument instead of the receiver, so neither outcome
  // depends on operand order.
  const Vertex m2 = Vertex{1, 0.0f, 1}.Min({kNaN, -0.0f, 2});
  EXPECT_TRUE(std::isnan(m2.X));
  EXPECT_TRUE(std::signbit(m2.Y));

  const Vertex x = Vertex{1, -0.0f, kInf}.Max({kNaN, 0.0f, 5});
  EXPECT_TRUE(std::isnan(x.X));
  EXPECT_EQ(x.Y, 0);
  EXPECT_FALSE(std::signbit(x.Y));
  EXPECT_EQ(x.Z, kInf);
  // +0 beats -0 on either side.
  const Vertex x2 = Vertex{1, 0.0f, 1}.Max({1, -0.0f, 1});
  EXPECT_FALSE(std::signbit(x2.Y));

  EXPECT_EQ(Vertex({3, -1, 2}).MinComponent(), -1);
  EXPECT_EQ(Vertex({3, -1, 2}).MaxComponent(), 3);
  EXPECT_TRUE(std::isnan(Vertex({3, kNaN, 2}).MinComponent()));
  EXPECT_TRUE(std::isnan(Vertex({3, 4, kNaN}).MaxComponent()));
  // MinComponent also prefers -0 over +0, so the result keeps the sign bit.
  EXPECT_TRUE(std::signbit(Vertex({0.0f, -0.0f, 1}).MinComponent()));
}

TEST(Vertex, Perpendicular) {
  // The result is a unit vector with zero Z, (-y, x, 0) normalized: {3,4,9} gives {-4,3,0}/5,
  // while x = y = 0 falls back to +Y, and the zero vector stays zero.
  ExpectVertex(Vertex{0, 0, 5}.Perpendicular(), {0, 1, 0});
  ExpectVertex(Vertex{0, 0, 0}.Perpendicular(), {0, 0, 0});
  ExpectVertex(Vertex{3, 4, 9}.Perpendicular(), {-0.8f, 0.6f, 0});
  ExpectVertex(Vertex{0, 2, 0}.Perpendicular(), {-1, 0, 0});
  // A NaN counts as non-zero: it goes through Normalize and poisons the result.
  const Vertex n = Vertex{kNaN, 0, 0}.Perpendicular();
  EXPECT_TRUE(std::isnan(n.X) && std::isnan(n.Y));
  // A NaN in Z alone is ignored because X and Y are zero, so the +Y fallback applies.
  ExpectVertex(Vertex{0, 0, kNaN}.Perpendicular(), {0, 1, 0});
}

TEST(Vertex, SegmentDistance) {
  const Vertex a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    Vertex p;
    float want;
  } cases[] = {
      {{5, 3, 0}, 3},     // beside the middle
      {{-3, 4, 0}, 5},    // before a: distance to a
      {{13, -4, 0}, 5},   // beyond b: distance to b
      {{0, 0, 2}, 2},     // above an end
      {{10, 0, 0}, 0},    // on b
  };
  // Each distance is to the nearest point of the segment, clamped to its ends: {13,-4,0} is 3 past
  // b and 4 off the line, so 5.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.p.SegmentDistance(a, b), c.want);
  // A degenerate segment is a point.
  EXPECT_FLOAT_EQ(Vertex({3, 4, 0}).SegmentDistance({0, 0, 0}, {0, 0, 0}), 5);
  // {1,2,2} lies {0,2,2} from the collapsed segment, so the distance is sqrt(8), about 2.828427.
  EXPECT_FLOAT_EQ(Vertex({1, 2, 2}).SegmentDistance({1, 0, 0}, {1, 0, 0}), 2.828427f);
}

TEST(Vertex, LessAndDegenerate) {
  // Less is lexicographic: X decides unless the two are equal, then Y, then Z, and equal vertices
  // are not less.
  EXPECT_TRUE(Vertex({1, 9, 9}).Less({2, 0, 0}));
  EXPECT_TRUE(Vertex({1, 1, 9}).Less({1, 2, 0}));
  EXPECT_TRUE(Vertex({1, 1, 1}).Less({1, 1, 2}));
  EXPECT_FALSE(Vertex({1, 1, 2}).Less({1, 1, 2}));
  // With a NaN, X compares unequal and decides: false both ways.
  EXPECT_FALSE(Vertex({kNaN, 0, 0}).Less({1, 0, 0}));
  EXPECT_FALSE(Vertex({1, 0, 0}).Less({kNaN, 0, 0}));

  // The largest finite float and a tiny negative subnormal are still finite, so neither is
  // degenerate; any infinity or NaN is.
  EXPECT_FALSE(Vertex({std::numeric_limits<float>::max(), -1e-45f, 0}).IsDegenerate());
  EXPECT_TRUE(Vertex({0, kInf, 0}).IsDegenerate());
  EXPECT_TRUE(Vertex({0, 0, -kInf}).IsDegenerate());
  EXPECT_TRUE(Vertex({kNaN, 0, 0}).IsDegenerate());
}

TEST(VectorW, OutsideIsExclusiveOfBounds) {
  // Inside means each of X, Y and Z lies in [-W, W], and values equal to ±W still count as inside.
  EXPECT_FALSE((VectorW{1, 0, 0, 1}).Outside());
  EXPECT_FALSE((VectorW{-1, 1, -1, 1}).Outside());
  EXPECT_TRUE((VectorW{1.5f, 0, 0, 1}).Outside());
  EXPECT_TRUE((VectorW{0, -1.5f, 0, 1}).Outside());
  EXPECT_TRUE((VectorW{0, 0, 2, 1}).Outside());
  EXPECT_TRUE((VectorW{0, 0, 0, -1}).Outside());  // a negative W leaves no inside
}

TEST(VectorW, Operations) {
  const VectorW a{1, 2, 3, 4}, b{4, 3, 2, 1};
  // a+b is {5,5,5,5}; minus 1 gives 4, doubled 8, and quartered 2 in every component.
  const VectorW s = a.Add(b).Sub({1, 1, 1, 1}).MulScalar(2).DivScalar(4);
  EXPECT_EQ(s.X, 2);
  EXPECT_EQ(s.W, 2);
  EXPECT_EQ(a.Dot(b), 4 + 6 + 6 + 4);
  const Vertex v = VectorW{2, 4, 6, 2}.Vector();  // no division by W
  ExpectVertex(v, {2, 4, 6});
  // Promoting a Vertex keeps X, Y and Z and sets W to 1.
  const VectorW w = Vertex{1, 2, 3}.VectorW();
  EXPECT_EQ(w.W, 1);
  EXPECT_EQ(w.Z, 3);
}

}  // namespace
}  // namespace zorv::tri
