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

// The vertices that end an open edge, each once in the order met, and the
// length of the shortest open edge.
struct OpenEnds {
  std::vector<uint32_t> ends;
  double shortestEdge_mm = INFINITY;
};

OpenEnds FindOpenEnds(const tri::Tris& mesh, const std::vector<edgeIdx>& edges) {
  const size_t nv = mesh.V.size();
  std::vector<bool> border(nv, false);
  OpenEnds open;
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count != 1) return;
    const edgeIdx& e = edges[first];
    if (e.p0 >= nv || e.p1 >= nv) return;
    open.shortestEdge_mm = std::min(open.shortestEdge_mm,
                                    static_cast<double>(mesh.V[e.p0].Distance(mesh.V[e.p1])));
    for (uint32_t v : {e.p0, e.p1}) {
      if (!border[v]) {
        border[v] = true;
        open.ends.push_back(v);
      }
    }
  });
  return open;
}

// How near two open-edge ends must lie to be taken for one point: a small
// share of the model's diagonal, but never as far as half the shortest open
// edge, so the two ends of one open edge are never taken for one point.
double JoinTolerance_mm(const bbox& b, double shortestEdge_mm) {
  const double diagonal_mm = std::sqrt(std::pow(static_cast<double>(b.LengthX()), 2) +
                                       std::pow(static_cast<double>(b.LengthY()), 2) +
                                       std::pow(static_cast<double>(b.LengthZ()), 2));
  return std::min(kJoinShare * diagonal_mm, 0.5 * shortestEdge_mm);
}

// Open-edge ends by cell of a grid as fine as the tolerance: ends within it
// lie in the same or a neighbouring cell. An end too far out for a cell
// number (a position millions of tolerances from the origin, in a mesh with
// tiny open edges) or not a number at all is never joined.
class EndGrid {
 public:
  EndGrid(const std::vector<tri::Vertex>& v, const std::vector<uint32_t>& ends, double cell_mm)
      : v_(v), ends_(ends), cell_mm_(cell_mm), next_(ends.size(), kNone) {
    for (uint32_t i = 0; i < ends.size(); ++i) {
      const tri::Vertex& p = v[ends[i]];
      if (!inGrid(p)) continue;
      auto [it, added] = head_.try_emplace(cellOf(p), i);
      if (!added) {
        next_[i] = it->second;
        it->second = i;
      }
    }
  }

  // The other ends within the cell size of end i (as vertex ids).
  void AppendNear(uint32_t i, std::vector<uint32_t>& out) const {
    const tri::Vertex& p = v_[ends_[i]];
    if (!inGrid(p)) return;
    const double reach2 = cell_mm_ * cell_mm_;
    const auto [cx, cy, cz] = cellOf(p);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = head_.find(Cell{cx + dx, cy + dy, cz + dz});
          if (it == head_.end()) continue;
          for (uint32_t j = it->second; j != kNone; j = next_[j]) {
            if (j != i && static_cast<double>(p.DistanceSquared(v_[ends_[j]])) <= reach2) {
              out.push_back(ends_[j]);
            }
          }
        }
      }
    }
  }

 private:
  using Cell = std::tuple<int64_t, int64_t, int64_t>;
  static constexpr double kFarthest = 1e15;

  bool inGrid(const tri::Vertex& p) const {
    return std::fabs(p.X / cell_mm_) < kFarthest && std::fabs(p.Y / cell_mm_) < kFarthest &&
           std::fabs(p.Z / cell_mm_) < kFarthest;
  }
  Cell cellOf(const tri::Vertex& p) const {
    return Cell{static_cast<int64_t>(std::floor(p.X / cell_mm_)),
                static_cast<int64_t>(std::floor(p.Y / cell_mm_)),
                static_cast<int64_t>(std::floor(p.Z / cell_mm_))};
  }

  const std::vector<tri::Vertex>& v_;
  const std::vector<uint32_t>& ends_;
  double cell_mm_;
  absl::flat_hash_map<Cell, uint32_t> head_;  // cell -> the last end put in it
  std::vector<uint32_t> next_;                // end -> the end put in its cell before it
};

// For every vertex that ends an open edge, the other ends within the
// tolerance (as vertex ids).
class NearEnds {
 public:
  NearEnds(const std::vector<tri::Vertex>& v, const std::vector<uint32_t>& ends,
           double tolerance_mm)
      : near_(ends.size()), endAt_(v.size(), kNone) {
    const EndGrid grid(v, ends, tolerance_mm);
    for (uint32_t i = 0; i < ends.size(); ++i) grid.AppendNear(i, near_[i]);
    for (uint32_t i = 0; i < ends.size(); ++i) endAt_[ends[i]] = i;
  }

  // The ends near the open-edge end `vertex`.
  const std::vector<uint32_t>& Of(uint32_t vertex) const { return near_[endAt_[vertex]]; }

 private:
  std::vector<std::vector<uint32_t>> near_;  // by place in the list of ends
  std::vector<uint32_t> endAt_;              // vertex -> its place in the list of ends
};

// The open edges as their facets run them (from, to), and the same as keys
// (from in the high half) to look one up by its ends.
struct OpenRuns {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  absl::flat_hash_set<uint64_t> keys;
};

uint64_t RunKey(uint32_t from, uint32_t to) { return (uint64_t{from} << 32) | to; }

OpenRuns OpenEdgesAsRun(const tri::Tris& mesh, const std::vector<edgeIdx>& edges) {
  const size_t nv = mesh.V.size();
  OpenRuns open;
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count != 1) return;
    const edgeIdx& e = edges[first];
    const uint8_t k = FacetSide(mesh, e.f, e.p0, e.p1);
    if (k > 2 || e.p0 >= nv || e.p1 >= nv) return;
    const size_t at = 3 * static_cast<size_t>(e.f);
    const uint32_t a = mesh.T[at + k], b = mesh.T[at + (k + 1) % 3];
    open.runs.emplace_back(a, b);
    open.keys.insert(RunKey(a, b));
  });
  return open;
}

// Joins the ends of open edges that meet another open edge: each end of
// one lies within the tolerance of an end of the other (near) and they run
// opposite ways, as two facets that meet along an edge do. A lone end near
// another is left alone, since joining it could put a third facet on an
// edge. Records the joins in to (each vertex names the vertex it is joined
// to, the lower id staying, so the result does not depend on the order the
// edges are met in) and returns how many were made.
uint32_t JoinOppositeRuns(const OpenRuns& open, const NearEnds& near, std::vector<uint32_t>& to) {
  uint32_t joined = 0;
  auto join = [&](uint32_t u, uint32_t v) {
    const uint32_t ru = JoinRoot(to, u), rv = JoinRoot(to, v);
    if (ru == rv) return;
    to[std::max(ru, rv)] = std::min(ru, rv);
    ++joined;
  };
  std::vector<uint32_t> as, bs;
  for (const auto& [a, b] : open.runs) {
    as.assign(1, a);
    bs.assign(1, b);
    as.insert(as.end(), near.Of(a).begin(), near.Of(a).end());
    bs.insert(bs.end(), near.Of(b).begin(), near.Of(b).end());
    bool matched = false;
    for (uint32_t a2 : as) {
      for (uint32_t b2 : bs) {
        if (matched || (a2 == a && b2 == b) || a2 == b2) continue;
        if (open.keys.contains(RunKey(b2, a2))) {
          join(a, a2);
          join(b, b2);
          matched = true;
        }
      }
    }
  }
  return joined;
}

// A join that would put three or more facets on an edge is taken back, with
// every other join into the same vertices; what is left is tried again
// until no edge is over-shared by a join. to names every vertex's final
// vertex (no chains).
void UndoOverSharingJoins(const tri::Tris& mesh, uint32_t facets, std::vector<uint32_t>& to) {
  const size_t nv = mesh.V.size();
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
    trial.T.resize(3 * static_cast<size_t>(facets));
    for (size_t i = 0; i < trial.T.size(); ++i) {
      const uint32_t id = mesh.T[i];
      trial.T[i] = id < nv ? to[id] : id;
    }
    std::vector<bool> bad(nv, false);
    bool anyBad = false;
    const std::vector<edgeIdx>& after = trialEdges.Build(trial, facets);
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
}

uint32_t CountJoined(const std::vector<uint32_t>& to) {
  uint32_t joined = 0;
  for (uint32_t v = 0; v < to.size(); ++v) joined += to[v] != v ? 1 : 0;
  return joined;
}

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
  const std::vector<edgeIdx>& edges = edges_.Build(mesh, n);
  const OpenEnds open = FindOpenEnds(mesh, edges);
  if (open.ends.empty()) return {};
  const double tolerance_mm = JoinTolerance_mm(getBBox(), open.shortestEdge_mm);
  if (!(tolerance_mm > 0) || !std::isfinite(tolerance_mm)) return {};

  std::vector<uint32_t> to(mesh.V.size());
  std::iota(to.begin(), to.end(), 0u);
  const NearEnds near(mesh.V, open.ends, tolerance_mm);
  if (JoinOppositeRuns(OpenEdgesAsRun(mesh, edges), near, to) == 0) return {};
  for (uint32_t v = 0; v < to.size(); ++v) to[v] = JoinRoot(to, v);
  UndoOverSharingJoins(mesh, n, to);

  const uint32_t joined = CountJoined(to);
  if (joined == 0) return {};
  mlog::Add("Repair", mlog::kNotice, "Joined", joined, "open-edge ends to nearby ones");
  verticesJoined += joined;
  mergeVertices(to);
  return {};
}

}  // namespace zorv::repair
