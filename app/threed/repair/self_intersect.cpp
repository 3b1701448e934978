#include <algorithm>
#include <cmath>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {
namespace {

constexpr float kSamePoint = 1.1920929e-7f;  // 2^-23: segment ends this close are one point
constexpr float kParallel = 0.995f;          // |n1.n2| at or above: the facets are parallel

Vec3 ToVec(const tri::Vertex& v) { return {v.X, v.Y, v.Z}; }
tri::Vertex ToVertex(const Vec3& v) { return {v[0], v[1], v[2]}; }

// A point on a facet, projected onto its plane: barycentric weights scaled
// by den, each non-negative and summing to at most den, within a small
// tolerance.
bool OnFacet(const std::array<tri::Vertex, 3>& c, tri::Vertex p) {
  const tri::Vertex a = c[2].Sub(c[0]);
  const tri::Vertex b = c[1].Sub(c[0]);
  const tri::Vertex q = p.Sub(c[0]);
  const float d00 = a.Dot(a);
  const float d11 = b.Dot(b);
  const float d01 = a.Dot(b);
  const float den = std::fabs(d00 * d11 - d01 * d01);
  const float tol =
      static_cast<float>(std::min(1e-6, static_cast<double>(den) * static_cast<double>(den)));
  const float d02 = a.Dot(q);
  const float d12 = b.Dot(q);
  const float v = d00 * d12 - d02 * d01;
  const float u = d02 * d11 - d12 * d01;
  return v >= -tol && u >= -tol && den + tol >= v + u;
}

// Working copy of one facet of a cell, so the pair loop reads contiguous
// memory instead of chasing ids into the vertex list.
struct CellFacet {
  uint32_t f;
  uint32_t id[3];
  std::array<tri::Vertex, 3> c;
  bbox box;
};

bool ShareVertex(const CellFacet& a, const CellFacet& b) {
  for (uint32_t i : a.id) {
    if (i == b.id[0] || i == b.id[1] || i == b.id[2]) return true;
  }
  return false;
}

}  // namespace

bool Fixer::isPointOf(uint32_t f, tri::Vertex p) const { return OnFacet(Corners(f), p); }

int Fixer::intersectWithFacet(uint32_t f, uint32_t g, Vec3& s1, Vec3& s2) const {
  return intersectWithFacet(Corners(f), Corners(g), s1, s2);
}

int Fixer::intersectWithFacet(const std::array<tri::Vertex, 3>& cf,
                              const std::array<tri::Vertex, 3>& cg, Vec3& s1, Vec3& s2) const {
  bool coplanar = false;
  if (!tri_tri_intersect_with_isectline(ToVec(cf[0]), ToVec(cf[1]), ToVec(cf[2]), ToVec(cg[0]),
                                        ToVec(cg[1]), ToVec(cg[2]), coplanar, s1, s2)) {
    return 0;
  }
  // Coplanar facets that overlap have no crossing segment to judge; they are
  // not counted as crossing.
  if (coplanar) return 0;

  const tri::Vertex p1 = ToVertex(s1);
  const tri::Vertex p2 = ToVertex(s2);
  const bbox bf = NewBbox(cf[0], cf[1], cf[2]);
  const bbox bg = NewBbox(cg[0], cg[1], cg[2]);
  if (!(bf.IsInBox(p1) && bf.IsInBox(p2) && bg.IsInBox(p1) && bg.IsInBox(p2))) return 0;

  const tri::Vertex n1 = tri::Normal(cf[0], cf[1], cf[2]);
  const tri::Vertex n2 = tri::Normal(cg[0], cg[1], cg[2]);
  const bool parallel = !(std::fabs(n1.Dot(n2)) < kParallel);
  // Nearly parallel facets give unreliable segments; they count only when
  // the segment lies on both facets.
  if (NearlyEqual(p1, p2, kSamePoint)) {
    if (!parallel) return 1;
    return OnFacet(cf, p1) && OnFacet(cg, p1) ? 1 : 0;
  }
  if (!parallel) return 2;
  return OnFacet(cf, p1) && OnFacet(cf, p2) && OnFacet(cg, p1) && OnFacet(cg, p2) ? 2 : 0;
}

std::vector<pair> Fixer::getIntrsct() {
  const uint32_t n = FacetCount();
  std::vector<bbox> boxes(n);
  for (uint32_t f = 0; f < n; ++f) boxes[f] = placeable(f) ? getFctBbox(f) : NewBboxEmpty();
  grid = NewFacetGrid();
  facetBoxes_ = &boxes;
  try {
    rebuildGrid();
  } catch (...) {
    facetBoxes_ = nullptr;
    throw;
  }
  facetBoxes_ = nullptr;

  // The segment ends of the last crossing found; shared by all tests.
  Vec3 s1{0, 0, 0}, s2{0, 0, 0};
  std::vector<pair> pairs;
  std::vector<CellFacet> local;
  for (uint32_t x = 0; x < grid.CtGridsX; ++x) {
    for (uint32_t y = 0; y < grid.CtGridsY; ++y) {
      for (uint32_t z = 0; z < grid.CtGridsZ; ++z) {
        const std::vector<uint32_t>& list = grid.Cells.At(x, y, z).Data;
        if (list.size() < 2) continue;
        local.clear();
        for (uint32_t f : list) {
          local.push_back({f, {Id(f, 0), Id(f, 1), Id(f, 2)}, Corners(f), boxes[f]});
        }
        // Every pair of the cell is judged, the lower facet index first.
        // A pair can only pass the box pre-filter when the two boxes
        // overlap, so the cell's facets are swept along X and only pairs
        // whose X ranges overlap are looked at; the pairs found are the
        // same as with a test of every pair.
        std::sort(local.begin(), local.end(),
                  [](const CellFacet& a, const CellFacet& b) { return a.box.MinX < b.box.MinX; });
        for (size_t i = 0; i < local.size(); ++i) {
          const CellFacet& a = local[i];
          for (size_t j = i + 1; j < local.size() && local[j].box.MinX <= a.box.MaxX; ++j) {
            const CellFacet& b = local[j];
            if (a.box.MaxY < b.box.MinY || b.box.MaxY < a.box.MinY || a.box.MaxZ < b.box.MinZ ||
                b.box.MaxZ < a.box.MinZ) {
              continue;
            }
            const CellFacet& lo = a.f < b.f ? a : b;
            const CellFacet& hi = a.f < b.f ? b : a;
            if (!(hi.box.IsInBox(lo.c[0]) || hi.box.IsInBox(lo.c[1]) || hi.box.IsInBox(lo.c[2]))) {
              continue;
            }
            // Neighbours on the surface always touch; they are not tested.
            if (ShareVertex(lo, hi)) continue;
            if (intersectWithFacet(lo.c, hi.c, s1, s2) == 2) pairs.push_back({lo.f, hi.f});
          }
        }
      }
    }
  }
  return pairs;
}

std::vector<uint32_t> Fixer::getIntrsctFct(const std::vector<pair>& pairs) const {
  // A facet of a closed, consistently wound shell stays: two closed bodies
  // that run into each other are one part to the slicer's fill rule, and
  // taking a facet out of either would open it. Of two crossing facets
  // where only one belongs to such a shell, the other goes.
  const std::vector<bool> closed = pairs.empty() ? std::vector<bool>() : closedShells();
  auto inClosed = [&](uint32_t f) { return f < closed.size() && closed[f]; };
  // Otherwise, one with an open side is more likely the stray one; when
  // only one of them has open sides, only it goes.
  std::vector<uint32_t> out;
  for (const pair& p : pairs) {
    const bool cf = inClosed(p.frst), cg = inClosed(p.scnd);
    if (cf || cg) {
      if (!cf) out.push_back(p.frst);
      if (!cg) out.push_back(p.scnd);
      continue;
    }
    const int of = CountOpenEdges(p.frst);
    const int og = CountOpenEdges(p.scnd);
    if (of > 0 && og == 0) {
      out.push_back(p.frst);
    } else if (of == 0 && og > 0) {
      out.push_back(p.scnd);
    } else {
      out.push_back(p.frst);
      out.push_back(p.scnd);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Error Fixer::DelSelfIntrsct() {
  mlog::Add("Repair", mlog::kNotice, "Start fixing self-intersections");
  const std::vector<pair> pairs = getIntrsct();
  if (!pairs.empty()) {
    DelFacets(getIntrsctFct(pairs));
    buildNbrs();
  }
  return {};
}

}  // namespace zorv::repair
