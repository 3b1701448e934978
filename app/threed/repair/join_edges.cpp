#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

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
  // An end too far out for a cell number (a position millions of
  // tolerances from the origin, in a mesh with tiny open edges) or not a
  // number at all is never joined.
  using Cell = std::tuple<int64_t, int64_t, int64_t>;
  constexpr double kFarthest = 1e15;
  auto inGrid = [tol](const tri::Vertex& p) {
    return std::fabs(p.X / tol) < kFarthest && std::fabs(p.Y / tol) < kFarthest &&
           std::fabs(p.Z / tol) < kFarthest;
  };
  auto cellOf = [tol](const tri::Vertex& p) {
    return Cell{static_cast<int64_t>(std::floor(p.X / tol)),
                static_cast<int64_t>(std::floor(p.Y / tol)),
                static_cast<int64_t>(std::floor(p.Z / tol))};
  };
  absl::flat_hash_map<Cell, uint32_t> head;
  std::vector<uint32_t> next(ends.size(), kNone);
  for (uint32_t i = 0; i < ends.size(); ++i) {
    const tri::Vertex& p = mesh.V[ends[i]];
    if (!inGrid(p)) continue;
    auto [it, added] = head.try_emplace(cellOf(p), i);
    if (!added) {
      next[i] = it->second;
      it->second = i;
    }
  }

  // Every open-edge end's neighbours within the tolerance.
  const double tol2 = tol * tol;
  std::vector<std::vector<uint32_t>> near(ends.size());
  for (uint32_t i = 0; i < ends.size(); ++i) {
    const tri::Vertex& p = mesh.V[ends[i]];
    if (!inGrid(p)) continue;
    const auto [cx, cy, cz] = cellOf(p);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = head.find(Cell{cx + dx, cy + dy, cz + dz});
          if (it == head.end()) continue;
          for (uint32_t j = it->second; j != kNone; j = next[j]) {
            if (j != i && static_cast<double>(p.DistanceSquared(mesh.V[ends[j]])) <= tol2) {
              near[i].push_back(ends[j]);
            }
          }
        }
      }
    }
  }
  std::vector<uint32_t> endAt(nv, kNone);
  for (uint32_t i = 0; i < ends.size(); ++i) endAt[ends[i]] = i;

  // Open edges as their facets run them. Two open edges are joined when
  // each end of one lies within the tolerance of an end of the other and
  // they run opposite ways, as two facets that meet along an edge do; a
  // lone end near another is left alone, since joining it could put a
  // third facet on an edge.
  absl::flat_hash_set<uint64_t> open;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count != 1) return;
    const edgeIdx& e = edges[first];
    const uint8_t k = FacetSide(mesh, e.f, e.p0, e.p1);
    if (k > 2 || e.p0 >= nv || e.p1 >= nv) return;
    const uint32_t a = Id(e.f, k), b = Id(e.f, (k + 1) % 3);
    runs.emplace_back(a, b);
    open.insert((uint64_t{a} << 32) | b);
  });
  std::vector<uint32_t> to(nv);
  std::iota(to.begin(), to.end(), 0u);
  uint32_t joined = 0;
  auto join = [&](uint32_t u, uint32_t v) {
    const uint32_t ru = JoinRoot(to, u), rv = JoinRoot(to, v);
    if (ru == rv) return;
    // The lower id stays, so the result does not depend on the order the
    // edges are met in.
    to[std::max(ru, rv)] = std::min(ru, rv);
    ++joined;
  };
  std::vector<uint32_t> as, bs;
  for (const auto& [a, b] : runs) {
    as.assign(1, a);
    bs.assign(1, b);
    as.insert(as.end(), near[endAt[a]].begin(), near[endAt[a]].end());
    bs.insert(bs.end(), near[endAt[b]].begin(), near[endAt[b]].end());
    bool matched = false;
    for (uint32_t a2 : as) {
      for (uint32_t b2 : bs) {
        if (matched || (a2 == a && b2 == b) || a2 == b2) continue;
        if (open.contains((uint64_t{b2} << 32) | a2)) {
          join(a, a2);
          join(b, b2);
          matched = true;
        }
      }
    }
  }
  if (joined == 0) return {};
  for (uint32_t v = 0; v < nv; ++v) to[v] = JoinRoot(to, v);

  // A join that would put three or more facets on an edge is taken back,
  // with every other join into the same vertices; what is left is tried
  // again until no edge is over-shared by a join.
  std::vector<bool> merged(nv, false);
  tri::Tris trial;
  EdgeList trialEdges;
  for (int round = 0; round < 8; ++round) {
    std::fill(merged.begin(), merged.end(), false);
    bool any = false;
    for (uint32_t v = 0; v < nv; ++v) {
      if (to[v] != v) {
        merged[to[v]] = true;
        any = true;
      }
    }
    if (!any) break;
    trial.T.resize(3 * static_cast<size_t>(n));
    for (size_t i = 0; i < trial.T.size(); ++i) {
      const uint32_t id = mesh.T[i];
      trial.T[i] = id < nv ? to[id] : id;
    }
    std::vector<bool> bad(nv, false);
    bool anyBad = false;
    const std::vector<edgeIdx>& after = trialEdges.Build(trial, n);
    ForEachRun(after, [&](size_t first, size_t count) {
      if (count <= 2) return;
      for (uint32_t v : {after[first].p0, after[first].p1}) {
        if (v < nv && merged[v]) {
          bad[v] = true;
          anyBad = true;
        }
      }
    });
    if (!anyBad) break;
    for (uint32_t v = 0; v < nv; ++v) {
      if (bad[to[v]]) to[v] = v;
    }
  }
  joined = 0;
  for (uint32_t v = 0; v < nv; ++v) joined += to[v] != v ? 1 : 0;
  if (joined == 0) return {};
  mlog::Add("Repair", mlog::kNotice, "Joined", joined, "open-edge ends to nearby ones");
  verticesJoined += joined;
  mergeVertices(to);
  return {};
}

}  // namespace zorv::repair
