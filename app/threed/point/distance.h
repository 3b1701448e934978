#pragma once

namespace zorv::point {

// Distance between two points in the plane, computed in double precision;
// exactly 0 when the points are equal.
double pointDistance2d(float x1, float y1, float x2, float y2);

// Whether p is nearer to a than to b. An exact match decides first: p equal
// to a is true, then p equal to b is false; otherwise a must be strictly
// nearer.
bool firstPointCloser(float px, float py, float ax, float ay, float bx, float by);

}  // namespace zorv::point
