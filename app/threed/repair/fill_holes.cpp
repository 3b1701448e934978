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

// A hole of more than kEarLimit corners closed as a fan from its first
// corner; false (nothing made) when a side of the fan is an edge already.
bool CloseAsFan(const std::vector<uint32_t>& loop, absl::flat_hash_set<uint64_t>& edges,
                std::vector<uint32_t>& out) {
  const size_t m = loop.size();
  for (size_t i = 2; i + 1 < m; ++i) {
    if (edges.contains(EdgeKey(loop[0], loop[i]))) return false;
  }
  for (size_t i = 1; i + 1 < m; ++i) out.insert(out.end(), {loop[0], loop[i], loop[i + 1]});
  for (size_t i = 2; i + 1 < m; ++i) edges.insert(EdgeKey(loop[0], loop[i]));
  return true;
}

// The normal of a loop of points (Newell): the way a new facet must turn.
D3 LoopNormal(const std::vector<D3>& p) {
  const size_t m = p.size();
  D3 normal{0, 0, 0};
  for (size_t i = 0; i < m; ++i) {
    const D3& a = p[i];
    const D3& b = p[(i + 1) % m];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return normal;
}

// Closes a loop by cutting ears: each step cuts the corner whose triangle
// turns the way the hole does, holds no other corner of the hole, and has
// the shortest closing side. A closing side that is an edge of the mesh
// already would put a third facet on it, so such a cut is never made.
class EarCutter {
 public:
  EarCutter(const std::vector<tri::Vertex>& v, const std::vector<uint32_t>& loop,
            absl::flat_hash_set<uint64_t>& edges)
      : loop_(loop), edges_(edges), m_(loop.size()), p_(m_), prev_(m_), next_(m_), scores_(m_) {
    for (size_t i = 0; i < m_; ++i) p_[i] = ToD(v[loop[i]]);
    normal_ = LoopNormal(p_);
    for (size_t i = 0; i < m_; ++i) {
      prev_[i] = (i + m_ - 1) % m_;
      next_[i] = (i + 1) % m_;
    }
    for (size_t i = 0; i < m_; ++i) scores_[i] = score(i);
  }

  // Appends the facets' ids to out and their new edges to the mesh's; when
  // only cuts over existing edges are left, the hole stays open (false, and
  // nothing is appended).
  bool Cut(std::vector<uint32_t>& out) {
    std::vector<uint32_t> facets;
    std::vector<uint64_t> cuts;
    size_t left = m_;
    size_t start = 0;
    while (left > 3) {
      size_t best = bestEar(start, left);
      if (scores_[best] == kNoEar) {
        // No proper ear (a twisted or folded hole): the shortest cut that
        // makes no edge twice closes it all the same.
        best = shortestFreeCut(start, left);
        if (best == m_) {
          for (uint64_t e : cuts) edges_.erase(e);
          return false;
        }
      }
      const size_t a = prev_[best], c = next_[best];
      facets.insert(facets.end(), {loop_[a], loop_[best], loop_[c]});
      cuts.push_back(EdgeKey(loop_[a], loop_[c]));
      edges_.insert(cuts.back());
      next_[a] = c;
      prev_[c] = a;
      --left;
      start = a;
      scores_[a] = score(a);
      scores_[c] = score(c);
    }
    facets.insert(facets.end(), {loop_[prev_[start]], loop_[start], loop_[next_[start]]});
    out.insert(out.end(), facets.begin(), facets.end());
    return true;
  }

 private:
  static constexpr double kNoEar = std::numeric_limits<double>::infinity();

  // The squared length of the side that cutting corner i closes.
  double closing(size_t i) const {
    const D3 d = Sub(p_[next_[i]], p_[prev_[i]]);
    return Dot(d, d);
  }
  // Whether the side that cutting corner i closes is an edge already.
  bool taken(size_t i) const { return edges_.contains(EdgeKey(loop_[prev_[i]], loop_[next_[i]])); }

  // The closing side's squared length for a proper ear, kNoEar otherwise.
  double score(size_t i) const {
    const size_t a = prev_[i], c = next_[i];
    if (taken(i)) return kNoEar;
    const D3 turnN = Cross(Sub(p_[i], p_[a]), Sub(p_[c], p_[i]));
    if (!(Dot(turnN, normal_) > 0)) return kNoEar;
    if (holdsOtherCorner(i)) return kNoEar;
    return closing(i);
  }

  // No other corner of the hole may lie in the ear at corner i (seen along
  // the normal), or the new facet would cover part of the hole's rim.
  bool holdsOtherCorner(size_t i) const {
    const size_t a = prev_[i], c = next_[i];
    const D3 ea = Sub(p_[i], p_[a]), eb = Sub(p_[c], p_[i]), ec = Sub(p_[a], p_[c]);
    for (size_t j = next_[c]; j != a; j = next_[j]) {
      if (loop_[j] == loop_[a] || loop_[j] == loop_[i] || loop_[j] == loop_[c]) continue;
      if (Dot(Cross(ea, Sub(p_[j], p_[a])), normal_) >= 0 &&
          Dot(Cross(eb, Sub(p_[j], p_[i])), normal_) >= 0 &&
          Dot(Cross(ec, Sub(p_[j], p_[c])), normal_) >= 0) {
        return true;
      }
    }
    return false;
  }

  // The corner of the best score among the left corners from start on.
  size_t bestEar(size_t start, size_t left) const {
    size_t best = m_;
    for (size_t i = start, k = 0; k < left; i = next_[i], ++k) {
      if (best == m_ || scores_[i] < scores_[best]) best = i;
    }
    return best;
  }

  // The corner whose closing side is the shortest that is no edge yet; m_
  // when there is none.
  size_t shortestFreeCut(size_t start, size_t left) const {
    size_t best = m_;
    for (size_t i = start, k = 0; k < left; i = next_[i], ++k) {
      if (!taken(i) && (best == m_ || closing(i) < closing(best))) best = i;
    }
    return best;
  }

  const std::vector<uint32_t>& loop_;
  absl::flat_hash_set<uint64_t>& edges_;
  const size_t m_;
  std::vector<D3> p_;                  // the corners' positions
  D3 normal_{0, 0, 0};
  std::vector<size_t> prev_, next_;    // the corners still on the loop
  std::vector<double> scores_;
};

// Closes the loop of vertex ids (a simple hole boundary, wound as the new
// facets must be): a triangle as it is, a loop of more than kEarLimit
// corners as a fan, every other one by cutting ears. When the hole stays
// open, false. Appends the facets' ids to out, and their new edges to
// edges.
bool CutEars(const std::vector<tri::Vertex>& v, const std::vector<uint32_t>& loop,
             absl::flat_hash_set<uint64_t>& edges, std::vector<uint32_t>& out) {
  const size_t m = loop.size();
  if (m < 3) return false;
  if (m == 3) {
    out.insert(out.end(), {loop[0], loop[1], loop[2]});
    return true;
  }
  if (m > kEarLimit) return CloseAsFan(loop, edges, out);
  return EarCutter(v, loop, edges).Cut(out);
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
