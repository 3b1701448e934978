/*
 * Checks tri_tri_intersect_with_isectline, which reports whether two triangles meet, sets a
 * coplanar flag, and for non-coplanar hits writes the ends of the shared segment into two output
 * points. Crossing cases run with the triangles in both argument orders, and the ends are compared
 * in either order within a tolerance. The remaining cases check the hit and coplanar results, and
 * that coplanar input leaves the segment buffers unwritten.
 */
#include "threed/repair/tri_tri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zorv::repair {
namespace {

struct Tri {
  Vec3 a, b, c;
};

// True when the ends {s1, s2} are {q0, q1} in either order, within tol.
bool SameSegment(const Vec3& s1, const Vec3& s2, const Vec3& q0, const Vec3& q1, float tol) {
  // Tolerance is applied per axis, a box around the expected point rather than a distance.
  auto near = [&](const Vec3& x, const Vec3& y) {
    return std::fabs(x[0] - y[0]) <= tol && std::fabs(x[1] - y[1]) <= tol &&
           std::fabs(x[2] - y[2]) <= tol;
  };
  // The function fixes no order for the two ends, so both pairings pass.
  return (near(s1, q0) && near(s2, q1)) || (near(s1, q1) && near(s2, q0));
}

// Worked numbers: in the first case U's slanted edges cross z = 0 halfway up, at x = 1.25 and x =
// 1.75. In the second, U spans x in [0, 3] at z = 0 and V (x + y <= 2) spans [0, 1] at y = 1, so
// the overlap is [0, 1].
TEST(TriTri, CrossingGivesTheSegmentWhereBothOverlap) {
  // V lies in z = 0; U stands upright in y = 1 and pierces it. The line of
  // the planes is y = 1, z = 0: V covers x in [0, 3], U covers x in [1, 2].
  struct Case {
    const char* name;
    Tri v, u;
    Vec3 q0, q1;
  } cases[] = {
      {"U inside V's span",
       {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
       {{1, 1, -1}, {2, 1, -1}, {1.5f, 1, 1}},
       {1.25f, 1, 0}, {1.75f, 1, 0}},
      {"V's edge cuts U",
       {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
       {{0, 1, -1}, {4, 1, -1}, {0, 1, 3}},
       {0, 1, 0}, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    for (bool swap : {false, true}) {
      const Tri& p = swap ? c.u : c.v;
      const Tri& q = swap ? c.v : c.u;
      // Starting from true and 9s means a passing check proves the call wrote the flag and both
      // ends.
      bool coplanar = true;
      Vec3 s1{9, 9, 9}, s2{9, 9, 9};
      ASSERT_TRUE(tri_tri_intersect_with_isectline(p.a, p.b, p.c, q.a, q.b, q.c, coplanar, s1, s2))
          << c.name << swap;
      EXPECT_FALSE(coplanar);
      EXPECT_TRUE(SameSegment(s1, s2, c.q0, c.q1, 1e-5f))
          << c.name << " " << swap << ": (" << s1[0] << " " << s1[1] << " " << s1[2] << ") ("
          << s2[0] << " " << s2[1] << " " << s2[2] << ")";
    }
  }
}

TEST(TriTri, ApartTouchingAndCoplanar) {
  struct Case {
    const char* name;
    Tri v, u;
    bool hit, coplanar;
  } cases[] = {
      {"U above V's plane", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}},
       false, false},
      {"planes cross outside both", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       {{5, 5, -1}, {6, 5, -1}, {5, 5, 1}}, false, false},
      {"corner of U on V", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {1, 2, 1}, {2, 1, 1}},
       true, false},
      {"corner within epsilon of V's plane", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
       {{1, 1, 1e-8f}, {1, 2, 1}, {2, 1, 1}}, true, false},
      {"coplanar overlap", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {5, 1, 0}, {1, 5, 0}},
       true, true},
      {"coplanar, one inside the other", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
       {{0.5f, 0.5f, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}}, true, true},
      {"coplanar apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{3, 3, 0}, {4, 3, 0}, {3, 4, 0}},
       false, true},
      {"coplanar in a vertical plane", {{0, 0, 0}, {0, 4, 0}, {0, 0, 4}},
       {{0, 1, 1}, {0, 5, 1}, {0, 1, 5}}, true, true},
  };
  for (const auto& c : cases) {
    bool coplanar = false;
    Vec3 s1{7, 7, 7}, s2{7, 7, 7};
    EXPECT_EQ(tri_tri_intersect_with_isectline(c.v.a, c.v.b, c.v.c, c.u.a, c.u.b, c.u.c, coplanar,
                                               s1, s2),
              c.hit)
        << c.name;
    // The coplanar flag is checked only on a hit.
    if (c.hit) {
      EXPECT_EQ(coplanar, c.coplanar) << c.name;
    }
    // This also covers "coplanar apart", where there is no hit.
    if (c.coplanar) {
      // No segment for coplanar triangles: the buffers keep what they held.
      EXPECT_EQ(s1, (Vec3{7, 7, 7})) << c.name;
      EXPECT_EQ(s2, (Vec3{7, 7, 7})) << c.name;
    }
  }
}

// An exact touch gives both ends equal to the touching corner, compared without tolerance.
TEST(TriTri, TouchingCornerGivesAOnePointSegment) {
  bool coplanar = false;
  Vec3 s1{}, s2{};
  ASSERT_TRUE(tri_tri_intersect_with_isectline({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0},
                                               {1, 2, 1}, {2, 1, 1}, coplanar, s1, s2));
  EXPECT_EQ(s1, (Vec3{1, 1, 0}));
  EXPECT_EQ(s2, (Vec3{1, 1, 0}));
}

}  // namespace
}  // namespace zorv::repair
