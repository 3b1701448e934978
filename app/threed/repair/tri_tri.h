#pragma once

#include <array>

namespace zorv::repair {

using Vec3 = std::array<float, 3>;

// Triangle-triangle intersection after Tomas Möller ("A Fast
// Triangle-Triangle Intersection Test", 1997), in the form that also returns
// the segment where the two triangles cross. Plane distances below 1e-6 in
// magnitude count as 0, so corners that nearly touch the other plane are
// taken as lying on it.
//
// Returns true when the triangles intersect. For triangles that are not
// coplanar the segment ends are written to s1 and s2. Coplanar triangles set
// coplanar and report whether they overlap in their common plane; s1 and s2
// are then left as they were.
bool tri_tri_intersect_with_isectline(const Vec3& V0, const Vec3& V1, const Vec3& V2,
                                      const Vec3& U0, const Vec3& U1, const Vec3& U2,
                                      bool& coplanar, Vec3& s1, Vec3& s2);

// Overlap of two triangles in the plane with normal N: edge against edge,
// then either triangle's first corner inside the other, in the projection
// that drops the normal's largest axis.
bool coplanar_tri_tri(const Vec3& N, const Vec3& V0, const Vec3& V1, const Vec3& V2,
                      const Vec3& U0, const Vec3& U1, const Vec3& U2);

}  // namespace zorv::repair
