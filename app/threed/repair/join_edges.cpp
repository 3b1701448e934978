#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {
namespace {

// Ends of open edges closer than this share of the model's diagonal are one
// point that was written twice with rounding in between.
constexpr double kJoinShare = 0.0001;

}  // namespace

uint32_t JoinRoot(std::vector<uint32_t>& to, uint32_t v) {
  while (to[v] != v) {
    to[v] = to[to[v]];
    v = to[v];
  }
  return v;
}

void Fixer::mergeVertices(const std::vector<uint32_t>& to) {
  for (uint32_t& id : mesh.T) {
    if (id < to.size()) id = to[id];
  }
  // A facet that had two of its corners joined has no area left; the
  // facets around it now meet each other directly.
  std::vector<uint32_t> gone;
  for (uint32_t f = 0; f < FacetCount(); ++f) {
    if (HasRepeatedId(f)) gone.push_back(f);
  }
  DelFacets(std::move(gone));
  buildNbrs();
}

Error Fixer::JoinOpenEdges() {
  mlog::Add("Repair", mlog::kNotice, "Start joining open edges");
  const uint32_t n = FacetCount();
  const size_t nv = mesh.V.size();
  const std::vector<edgeIdx>& edges = edges_.Build(mesh, n);
  std::vector<bool> border(nv, false);
  std::vector<uint32_t> ends;
  double shortest = INFINITY;
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count != 1) return;
    const edgeIdx& e = edges[first];
    if (e.p0 >= nv || e.p1 >= nv) return;
    shortest = std::min(shortest, static_cast<double>(mesh.V[e.p0].Distance(mesh.V[e.p1])));
    for (uint32_t v : {e.p0, e.p1}) {
      if (!border[v]) {
        border[v] = true;
        ends.push_back(v);
      }
    }
  });
  if (ends.empty()) return {};

  const bbox b = getBBox();
  const double diag = std::sqrt(std::pow(static_cast<double>(b.LengthX()), 2) +
                                std::pow(static_cast<double>(b.LengthY()), 2) +
                                std::pow(static_cast<double>(b.LengthZ()), 2));
  // Never as far as half the shortest open edge, so the two ends of one
  // open edge are never taken for one point.
  const double tol = std::min(kJoinShare * diag, 0.5 * shortest);
  if (!(tol > 0) || !std::isfinite(tol)) return {};

  // Open-edge ends by cell of a grid as fine as the tolerance: ends within
  // it lie in the same or a neighbouring cell.
  using Cell = std::tuple<int64_t, int64_t, int64_t>;
  auto cellOf = [tol](const tri::Vertex& p) {
    return Cell{static_cast<int64_t>(std::floor(p.X / tol)),
                static_cast<int64_t>(std::floor(p.Y / tol)),
                static_cast<int64_t>(std::floor(p.Z / tol))};
  };
  absl::flat_hash_map<Cell, uint32_t> head;
  std::vector<uint32_t> next(ends.size(), kNone);
  for (uint32_t i = 0; i < ends.size(); ++i) {
    const tri::Vertex& p = mesh.V[ends[i]];
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
    auto [it, added] = head.try_emplace(cellOf(p), i);
    if (!added) {
      next[i] = it->second;
      it->second = i;
    }
  }

  std::vector<uint32_t> to(nv);
  std::iota(to.begin(), to.end(), 0u);
  const double tol2 = tol * tol;
  uint32_t joined = 0;
  for (uint32_t i = 0; i < ends.size(); ++i) {
    const uint32_t v = ends[i];
    const tri::Vertex& p = mesh.V[v];
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
    const auto [cx, cy, cz] = cellOf(p);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = head.find(Cell{cx + dx, cy + dy, cz + dz});
          if (it == head.end()) continue;
          for (uint32_t j = it->second; j != kNone; j = next[j]) {
            const uint32_t u = ends[j];
            if (u == v || static_cast<double>(p.DistanceSquared(mesh.V[u])) > tol2) continue;
            const uint32_t ru = JoinRoot(to, u), rv = JoinRoot(to, v);
            if (ru == rv) continue;
            // The lower id stays, so the result does not depend on the
            // order the ends are met in.
            to[std::max(ru, rv)] = std::min(ru, rv);
            ++joined;
          }
        }
      }
    }
  }
  if (joined == 0) return {};
  for (uint32_t v = 0; v < nv; ++v) to[v] = JoinRoot(to, v);
  mlog::Add("Repair", mlog::kNotice, "Joined", joined, "open-edge ends to nearby ones");
  verticesJoined += joined;
  mergeVertices(to);
  return {};
}

}  // namespace zorv::repair
