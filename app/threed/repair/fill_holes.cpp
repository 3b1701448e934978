#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "mlog/log.h"
#include "threed/repair/fixer.h"
#include "threed/repair/vec3d.h"

namespace zorv::repair {
namespace {

// A hole larger than this many corners is closed as a fan from its first
// corner: choosing ears costs the square of the corner count.
constexpr size_t kEarLimit = 4000;

// One open side, as the hole sees it: from -> to runs the other way round
// from the facet that owns the side, so a new facet that uses from -> to is
// wound like that facet.
struct Border {
  uint32_t from, to, facet;
  bool used = false;
};

uint64_t EdgeKey(uint32_t a, uint32_t b) {
  return (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

// Closes the loop of vertex ids (a simple hole boundary, wound as the new
// facets must be) by cutting ears: each step cuts the corner whose
// triangle turns the way the hole does, holds no other corner of the hole,
// and has the shortest closing side. A closing side that is an edge of the
// mesh already would put a third facet on it, so such a cut is never made;
// when only such cuts are left, the hole stays open (false). Appends the
// facets' ids to out, and their new edges to edges.
bool CutEars(const std::vector<tri::Vertex>& v, const std::vector<uint32_t>& loop,
             absl::flat_hash_set<uint64_t>& edges, std::vector<uint32_t>& out) {
  const size_t m = loop.size();
  if (m < 3) return false;
  if (m == 3) {
    out.insert(out.end(), {loop[0], loop[1], loop[2]});
    return true;
  }
  if (m > kEarLimit) {
    for (size_t i = 2; i + 1 < m; ++i) {
      if (edges.contains(EdgeKey(loop[0], loop[i]))) return false;
    }
    for (size_t i = 1; i + 1 < m; ++i) out.insert(out.end(), {loop[0], loop[i], loop[i + 1]});
    for (size_t i = 2; i + 1 < m; ++i) edges.insert(EdgeKey(loop[0], loop[i]));
    return true;
  }
  std::vector<D3> p(m);
  for (size_t i = 0; i < m; ++i) p[i] = ToD(v[loop[i]]);
  // The hole's normal (Newell): the way a new facet must turn.
  D3 normal{0, 0, 0};
  for (size_t i = 0; i < m; ++i) {
    const D3& a = p[i];
    const D3& b = p[(i + 1) % m];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  std::vector<size_t> prev(m), next(m);
  for (size_t i = 0; i < m; ++i) {
    prev[i] = (i + m - 1) % m;
    next[i] = (i + 1) % m;
  }
  constexpr double kNoEar = std::numeric_limits<double>::infinity();
  auto closing = [&](size_t i) {
    const D3 d = Sub(p[next[i]], p[prev[i]]);
    return Dot(d, d);
  };
  auto taken = [&](size_t i) { return edges.contains(EdgeKey(loop[prev[i]], loop[next[i]])); };
  auto score = [&](size_t i) {
    const size_t a = prev[i], c = next[i];
    if (taken(i)) return kNoEar;
    const D3 turnN = Cross(Sub(p[i], p[a]), Sub(p[c], p[i]));
    if (!(Dot(turnN, normal) > 0)) return kNoEar;
    // No other corner of the hole may lie in the ear (seen along the
    // normal), or the new facet would cover part of the hole's rim.
    const D3 ea = Sub(p[i], p[a]), eb = Sub(p[c], p[i]), ec = Sub(p[a], p[c]);
    for (size_t j = next[c]; j != a; j = next[j]) {
      if (loop[j] == loop[a] || loop[j] == loop[i] || loop[j] == loop[c]) continue;
      if (Dot(Cross(ea, Sub(p[j], p[a])), normal) >= 0 &&
          Dot(Cross(eb, Sub(p[j], p[i])), normal) >= 0 &&
          Dot(Cross(ec, Sub(p[j], p[c])), normal) >= 0) {
        return kNoEar;
      }
    }
    return closing(i);
  };
  std::vector<double> scores(m);
  for (size_t i = 0; i < m; ++i) scores[i] = score(i);
  std::vector<uint32_t> facets;
  std::vector<uint64_t> cuts;
  size_t left = m;
  size_t start = 0;
  while (left > 3) {
    size_t best = m;
    for (size_t i = start, k = 0; k < left; i = next[i], ++k) {
      if (best == m || scores[i] < scores[best]) best = i;
    }
    if (scores[best] == kNoEar) {
      // No proper ear (a twisted or folded hole): the shortest cut that
      // makes no edge twice closes it all the same.
      best = m;
      for (size_t i = start, k = 0; k < left; i = next[i], ++k) {
        if (!taken(i) && (best == m || closing(i) < closing(best))) best = i;
      }
      if (best == m) {
        for (uint64_t e : cuts) edges.erase(e);
        return false;
      }
    }
    const size_t a = prev[best], c = next[best];
    facets.insert(facets.end(), {loop[a], loop[best], loop[c]});
    cuts.push_back(EdgeKey(loop[a], loop[c]));
    edges.insert(cuts.back());
    next[a] = c;
    prev[c] = a;
    --left;
    start = a;
    scores[a] = score(a);
    scores[c] = score(c);
  }
  facets.insert(facets.end(), {loop[prev[start]], loop[start], loop[next[start]]});
  out.insert(out.end(), facets.begin(), facets.end());
  return true;
}

// The open sides of the mesh as the holes see them, ordered by the vertex
// they leave; inUse receives every edge of the mesh.
std::vector<Border> OpenSides(const tri::Tris& mesh, const std::vector<edgeIdx>& edges,
                              absl::flat_hash_set<uint64_t>& inUse) {
  const size_t nv = mesh.V.size();
  std::vector<Border> border;
  inUse.reserve(edges.size() / 2 + 1);
  ForEachRun(edges, [&](size_t first, size_t count) {
    inUse.insert(EdgeKey(edges[first].p0, edges[first].p1));
    if (count != 1) return;
    const edgeIdx& e = edges[first];
    const uint8_t k = FacetSide(mesh, e.f, e.p0, e.p1);
    if (k > 2 || e.p0 >= nv || e.p1 >= nv) return;
    const size_t at = 3 * static_cast<size_t>(e.f);
    border.push_back({mesh.T[at + (k + 1) % 3], mesh.T[at + k], e.f});
  });
  std::sort(border.begin(), border.end(),
            [](const Border& a, const Border& b) { return a.from < b.from; });
  return border;
}

// Walks the open sides from border to border into loops and closes each
// loop with new facets (CutEars).
class HoleWalk {
 public:
  HoleWalk(const std::vector<tri::Vertex>& v, std::vector<Border>& border,
           absl::flat_hash_set<uint64_t>& inUse)
      : v_(v), border_(border), inUse_(inUse) {
    for (uint32_t i = 0; i < border.size(); ++i) {
      auto [it, added] = leaving_.try_emplace(border[i].from, i, 0);
      ++it->second.second;
    }
  }

  // Walks from every side not walked yet; appends the new facets' ids to
  // added and returns how many holes they close.
  uint32_t CloseAll(std::vector<uint32_t>& added) {
    for (uint32_t i = 0; i < border_.size(); ++i) {
      if (!border_[i].used) walkFrom(i, added);
    }
    return holes_;
  }

 private:
  // Coming back to a vertex already on the path closes the loop behind it;
  // the walk goes on from there until it is back at its start or runs out
  // of borders (then what is left of the path is no loop and stays open).
  void walkFrom(uint32_t i, std::vector<uint32_t>& added) {
    border_[i].used = true;
    path_.assign(1, border_[i].from);
    pathFacets_.assign(1, border_[i].facet);
    at_.clear();
    at_[border_[i].from] = 0;
    uint32_t cur = border_[i].to;
    while (true) {
      const auto seenAt = at_.find(cur);
      if (seenAt != at_.end()) {
        const size_t from = seenAt->second;
        close(from, added);
        if (from == 0) break;
      } else {
        at_[cur] = path_.size();
        path_.push_back(cur);
      }
      const int64_t e = take(cur);
      if (e < 0) break;
      pathFacets_.push_back(border_[static_cast<size_t>(e)].facet);
      cur = border_[static_cast<size_t>(e)].to;
    }
  }

  // A side leaving vertex not walked yet, now marked walked; -1 when none.
  int64_t take(uint32_t vertex) {
    const auto it = leaving_.find(vertex);
    if (it == leaving_.end()) return -1;
    for (uint32_t i = it->second.first; i < it->second.first + it->second.second; ++i) {
      if (!border_[i].used) {
        border_[i].used = true;
        return i;
      }
    }
    return -1;
  }

  // The path from place `from` to its end is a loop. A loop that is the
  // rim of one facet alone is that facet's other face: it is left open
  // rather than made into a facet of no thickness.
  void close(size_t from, std::vector<uint32_t>& added) {
    loop_.assign(path_.begin() + static_cast<std::ptrdiff_t>(from), path_.end());
    const bool oneFacet = std::all_of(pathFacets_.begin() + static_cast<std::ptrdiff_t>(from),
                                      pathFacets_.end(),
                                      [&](uint32_t f) { return f == pathFacets_[from]; });
    for (size_t i = from + 1; i < path_.size(); ++i) at_.erase(path_[i]);
    path_.resize(from + 1);
    pathFacets_.resize(from);
    if (loop_.size() < 3 || oneFacet) return;
    if (CutEars(v_, loop_, inUse_, added)) ++holes_;
  }

  const std::vector<tri::Vertex>& v_;
  std::vector<Border>& border_;
  absl::flat_hash_set<uint64_t>& inUse_;
  // The first side leaving a vertex, and how many leave it.
  absl::flat_hash_map<uint32_t, std::pair<uint32_t, uint32_t>> leaving_;
  std::vector<uint32_t> path_;        // the vertices walked
  std::vector<uint32_t> pathFacets_;  // the facet of each side walked
  absl::flat_hash_map<uint32_t, size_t> at_;  // vertex -> place on the path
  std::vector<uint32_t> loop_;
  uint32_t holes_ = 0;
};

// Appends the facets of ids added to the mesh, each starting at its lowest
// id like the facets of a loaded mesh.
void AppendFacets(tri::Tris& mesh, const std::vector<uint32_t>& added) {
  const size_t first = mesh.T.size();
  mesh.T.insert(mesh.T.end(), added.begin(), added.end());
  for (size_t i = first; i < mesh.T.size(); i += 3) {
    uint32_t* t = &mesh.T[i];
    while (t[0] > t[1] || t[0] > t[2]) std::rotate(t, t + 1, t + 3);
  }
  mesh.TriCount = static_cast<uint32_t>(mesh.T.size() / 3);
}

}  // namespace

Error Fixer::FillHoles() {
  mlog::Add("Repair", mlog::kNotice, "Start filling holes");
  absl::flat_hash_set<uint64_t> inUse;
  std::vector<Border> border = OpenSides(mesh, edges_.Build(mesh, FacetCount()), inUse);
  if (border.empty()) return {};
  std::vector<uint32_t> added;
  const uint32_t holes = HoleWalk(mesh.V, border, inUse).CloseAll(added);
  if (added.empty()) return {};
  AppendFacets(mesh, added);
  holesFilled += holes;
  mlog::Add("Repair", mlog::kNotice, "Filled", holes, "holes with", added.size() / 3, "facets");
  buildNbrs();
  return {};
}

}  // namespace zorv::repair
