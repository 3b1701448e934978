#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "mlog/log.h"
#include "threed/repair/fixer.h"
#include "threed/repair/vec3d.h"

namespace zorv::repair {
namespace {

// A ray direction no model edge or face is likely to run along, so a ray
// seldom grazes an edge or a corner.
constexpr D3 kRay = {0.8812, 0.3312, 0.3373};

// Whether the ray from o along kRay passes through the triangle (Möller and
// Trumbore), ahead of o.
bool RayHits(const D3& o, const D3& p0, const D3& p1, const D3& p2) {
  const D3 e1 = Sub(p1, p0), e2 = Sub(p2, p0);
  const D3 h = Cross(kRay, e2);
  const double a = Dot(e1, h);
  if (std::fabs(a) < 1e-300) return false;
  const double f = 1 / a;
  const D3 s = Sub(o, p0);
  const double u = f * Dot(s, h);
  if (u < 0 || u > 1) return false;
  const D3 q = Cross(s, e1);
  const double v = f * Dot(kRay, q);
  if (v < 0 || u + v > 1) return false;
  return f * Dot(e2, q) > 0;
}

}  // namespace

// Facets joined side to side, wound one way as far as they can be.
struct Fixer::Shell {
  std::vector<uint32_t> facets;
  bool closed = true;
  double volume = 0;  // six times the enclosed volume, as wound after the turn
  D3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};

  // Whether this shell's box lies within other's.
  bool Within(const Shell& other) const {
    for (int i = 0; i < 3; ++i) {
      if (lo[i] < other.lo[i] || hi[i] > other.hi[i]) return false;
    }
    return true;
  }
};

Error Fixer::OrientFacets() {
  mlog::Add("Repair", mlog::kNotice, "Start orienting facets");
  const uint32_t n = FacetCount();
  if (nbrs.size() != n) buildNbrs();
  for (uint32_t f = 0; f < n; ++f) {
    if (!placeable(f)) return {};
  }
  std::vector<bool> turn(n, false);
  const std::vector<Shell> shells = windShells(turn);
  faceOutwards(shells, turn);
  const uint32_t turned = turnFacets(turn);
  if (turned > 0) {
    mlog::Add("Repair", mlog::kNotice, "Turned", turned, "facets to face like their shell");
    facetsFlipped += turned;
    buildNbrs();
  }
  return {};
}

std::vector<Fixer::Shell> Fixer::windShells(std::vector<bool>& turn) const {
  const uint32_t n = FacetCount();
  std::vector<bool> seen(n, false);
  std::vector<Shell> shells;
  std::vector<uint32_t> stack;
  for (uint32_t seed = 0; seed < n; ++seed) {
    if (seen[seed]) continue;
    Shell s = walkShell(seed, seen, turn, stack);
    // The facets most of the shell agrees with keep their winding.
    const size_t turned =
        std::count_if(s.facets.begin(), s.facets.end(), [&](uint32_t f) { return turn[f]; });
    if (2 * turned > s.facets.size()) {
      for (uint32_t f : s.facets) turn[f] = !turn[f];
    }
    measureShell(s, turn);
    shells.push_back(std::move(s));
  }
  return shells;
}

Fixer::Shell Fixer::walkShell(uint32_t seed, std::vector<bool>& seen, std::vector<bool>& turn,
                              std::vector<uint32_t>& stack) const {
  const uint32_t n = FacetCount();
  Shell s;
  seen[seed] = true;
  stack.assign(1, seed);
  while (!stack.empty()) {
    const uint32_t f = stack.back();
    stack.pop_back();
    s.facets.push_back(f);
    for (int k = 0; k < 3; ++k) {
      const uint32_t g = nbrs[f][k];
      if (g == kNone || g >= n || g == f) {
        s.closed = false;
        continue;
      }
      const bool want = turn[f] != !windsAgainst(f, k, g);
      if (!seen[g]) {
        seen[g] = true;
        turn[g] = want;
        stack.push_back(g);
      } else if (turn[g] != want) {
        // A one-sided surface (a Möbius strip) cannot be wound one way.
        s.closed = false;
      }
    }
  }
  return s;
}

void Fixer::measureShell(Shell& s, const std::vector<bool>& turn) const {
  for (uint32_t f : s.facets) {
    D3 c[3] = {ToD(Corner(f, 0)), ToD(Corner(f, 1)), ToD(Corner(f, 2))};
    if (turn[f]) std::swap(c[1], c[2]);
    s.volume += Dot(c[0], Cross(c[1], c[2]));
    for (const D3& p : c) {
      for (int i = 0; i < 3; ++i) {
        s.lo[i] = std::min(s.lo[i], p[i]);
        s.hi[i] = std::max(s.hi[i], p[i]);
      }
    }
  }
}

// A closed shell faces outwards when it lies inside an even number of other
// closed shells, inwards (a cavity) when inside an odd number.
void Fixer::faceOutwards(const std::vector<Shell>& shells, std::vector<bool>& turn) const {
  for (size_t i = 0; i < shells.size(); ++i) {
    const Shell& s = shells[i];
    if (!s.closed || s.volume == 0 || !std::isfinite(s.volume)) continue;
    const bool outwards = shellsAround(shells, i) % 2 == 0;
    if ((s.volume > 0) != outwards) {
      for (uint32_t f : s.facets) turn[f] = !turn[f];
    }
  }
}

// A point of the shell (the middle of its first facet) is inside another
// one when a ray from it crosses that one an odd number of times; only
// shells whose box holds this one's box are tried.
int Fixer::shellsAround(const std::vector<Shell>& shells, size_t i) const {
  const Shell& s = shells[i];
  const uint32_t f0 = s.facets.front();
  const D3 a = ToD(Corner(f0, 0)), b = ToD(Corner(f0, 1)), c = ToD(Corner(f0, 2));
  const D3 o = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
  int depth = 0;
  for (size_t j = 0; j < shells.size(); ++j) {
    const Shell& t = shells[j];
    if (j == i || !t.closed || !s.Within(t)) continue;
    int hits = 0;
    for (uint32_t g : t.facets) {
      hits += RayHits(o, ToD(Corner(g, 0)), ToD(Corner(g, 1)), ToD(Corner(g, 2))) ? 1 : 0;
    }
    depth += hits % 2;
  }
  return depth;
}

uint32_t Fixer::turnFacets(const std::vector<bool>& turn) {
  uint32_t turned = 0;
  for (uint32_t f = 0; f < FacetCount(); ++f) {
    if (!turn[f]) continue;
    // Corner 0 keeps its place; the two others swap.
    std::swap(mesh.T[3 * static_cast<size_t>(f) + 1], mesh.T[3 * static_cast<size_t>(f) + 2]);
    ++turned;
  }
  return turned;
}

}  // namespace zorv::repair
