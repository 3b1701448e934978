/*
 * Joins triangles where a chain broke, by position rather than by shared vertex ids. Corners that
 * almost coincide under a relative tolerance make a loose connection, ranked by the distance from
 * a crossing edge's far end to the other triangle's corners. triLoseMatchFind keeps the nearest
 * one within kLooseJoinLimit.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

// Start value of a closest-point search; far beyond any join tolerance.
constexpr double kNoEdge = 999999999;

bool AlmostSamePlace(const tri::Vertex& p, const tri::Vertex& q) {
  return almostEqual(p.X, q.X) && almostEqual(p.Y, q.Y) && almostEqual(p.Z, q.Z);
}

// One end strictly above z and the other strictly below.
bool CrossesStrictly(float z1, float z2, float z) {
  return (z1 > z && z2 < z) || (z1 < z && z2 > z);
}

}  // namespace

bool almostEqual(float x, float y) {
  constexpr float kTolerance = 1e-4f;
  constexpr float kMinNormal = std::numeric_limits<float>::min();
  constexpr float kMax = std::numeric_limits<float>::max();
  // Exact equality is checked first, which also covers two zeros and equal infinities.
  if (x == y) return true;
  const float diff = std::fabs(x - y);
  const float sum = std::fabs(x) + std::fabs(y);
  // Near zero a relative error means nothing; demand an absolute one that
  // only values tiny beyond any model meet.
  if (x == 0 || y == 0 || sum < kMinNormal) return diff < kTolerance * kMinNormal;
  // For x = 100 and y = 100.01, diff/sum = 0.01/200.01 ≈ 5e-5, which is under 1e-4, so they count
  // as equal; the min with the largest float keeps an infinite sum finite.
  return diff / std::min(sum, kMax) < kTolerance;
}

float Tris::closestPoint(uint32_t a, uint32_t b, int i, int j, float z) const {
  const auto ta = Store.Tri(a);
  const auto tb = Store.Tri(b);
  double best = kNoEdge;
  for (int ii = 0; ii < 3; ++ii) {
    // Only edges from corner i whose other end lies on the far side of z qualify; when corner i
    // sits exactly at z none does, and kNoEdge is returned.
    if (ii == i || !CrossesStrictly(ta[i].Z, ta[ii].Z, z)) continue;
    for (int jj = 0; jj < 3; ++jj) {
      if (jj == j) continue;
      const double dx = static_cast<double>(ta[ii].X) - tb[jj].X;
      const double dy = static_cast<double>(ta[ii].Y) - tb[jj].Y;
      const double dz = static_cast<double>(ta[ii].Z) - tb[jj].Z;
      best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  }
  return static_cast<float>(best);
}

std::pair<bool, float> Tris::looseConnection(uint32_t a, uint32_t b, float z) const {
  const auto ta = Store.Tri(a);
  const auto tb = Store.Tri(b);
  bool found = false;
  float best = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!AlmostSamePlace(ta[i], tb[j])) continue;
      const float d = closestPoint(a, b, i, j, z);
      // The first coinciding pair sets best even at kNoEdge, so found can be true with a distance
      // far beyond the join limit.
      if (!found || d < best) best = d;
      found = true;
    }
  }
  return {found, best};
}

Tris::Match Tris::triLoseMatchFind(float z, uint32_t last, const cache::Layer& c) const {
  Match best;
  float bestDistance = 0;
  for (uint32_t v : Store.VertexIDs(last)) {
    for (uint32_t candidate : c.Triangles(v)) {
      // The candidate is passed first, so distances run from the candidate's edges to corners of
      // last; only a strictly smaller distance replaces a tie.
      const auto [found, d] = looseConnection(candidate, last, z);
      if (found && (!best.found || d < bestDistance)) {
        best = {true, candidate, -1};
        bestDistance = d;
      }
    }
  }
  if (best.found && bestDistance <= kLooseJoinLimit) return best;
  return {};
}

}  // namespace zorv::slice
