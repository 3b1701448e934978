#include <algorithm>
#include <cmath>
#include <limits>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {
namespace {

constexpr float kDegenerate = 0.000000000001f;  // squared lengths and areas below this vanish
constexpr float kCoincide = 0.000001f;          // relative tolerance of coinciding corners

uint64_t EdgeKey(uint32_t a, uint32_t b) {
  return (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

}  // namespace

bool Fixer::edgeInUse(uint32_t a, uint32_t b) {
  if (!edgeSetBuilt_) {
    edgeSet_.clear();
    edgeSet_.reserve(3 * static_cast<size_t>(FacetCount()) / 2 + 1);
    for (uint32_t f = 0; f < FacetCount(); ++f) {
      for (int k = 0; k < 3; ++k) edgeSet_.insert(EdgeKey(Id(f, k), Id(f, (k + 1) % 3)));
    }
    edgeSetBuilt_ = true;
  }
  return edgeSet_.contains(EdgeKey(a, b));
}

bool NearlyEqual(float a, float b, float eps) {
  if (a == b) return true;
  constexpr float kMinNormal = std::numeric_limits<float>::min();
  constexpr float kMaxFloat = std::numeric_limits<float>::max();
  const float absA = std::fabs(a);
  const float absB = std::fabs(b);
  const float diff = std::fabs(a - b);
  if (std::isnan(diff)) return false;
  // Next to zero a relative error means nothing: compare absolutely, on the
  // scale of the smallest normal float.
  if (a == 0 || b == 0 || absA + absB < kMinNormal) return diff < eps * kMinNormal;
  return diff / std::min(absA + absB, kMaxFloat) < eps;
}

bool NearlyEqual(tri::Vertex a, tri::Vertex b, float eps) {
  return NearlyEqual(a.X, b.X, eps) && NearlyEqual(a.Y, b.Y, eps) && NearlyEqual(a.Z, b.Z, eps);
}

bool Fixer::IsDgnrt(uint32_t f, float eps) const {
  const tri::Vertex p0 = Corner(f, 0);
  const tri::Vertex e1 = Corner(f, 1).Sub(p0);
  const tri::Vertex e2 = Corner(f, 2).Sub(p0);
  const float l1 = e1.Dot(e1);
  const float l2 = e2.Dot(e2);
  if (eps >= l1 || eps >= l2) return true;
  // l1 * l2 - (e1.e2)^2 is the squared length of e1 x e2, four times the
  // squared area: compared with the longer of the two edges from corner 0.
  const float d = e1.Dot(e2);
  const float longer = static_cast<float>(std::max(static_cast<double>(l1), static_cast<double>(l2)));
  return longer * eps >= l1 * l2 - d * d;
}

Error Fixer::FixDgnrt() {
  mlog::Add("Repair", mlog::kNotice, "Start fixing degenerations");
  // Sides that have vanished are collapsed by joining their two corners,
  // all at once after the sweep, so that the facets around them keep
  // meeting each other and no hole opens.
  deferJoins_ = true;
  joinTo_.clear();
  edgeSetBuilt_ = false;
  uint32_t f = 0;
  while (f < FacetCount()) {
    if (IsDgnrt(f, kDegenerate) || HasRepeatedId(f)) {
      const uint32_t before = FacetCount();
      delDgnrtFct(f);
      // After a removal the last facet sits at f and is examined next.
      if (FacetCount() != before) continue;
    }
    ++f;
  }
  deferJoins_ = false;
  edgeSetBuilt_ = false;
  edgeSet_ = {};
  if (!joinTo_.empty()) {
    for (uint32_t v = 0; v < joinTo_.size(); ++v) joinTo_[v] = JoinRoot(joinTo_, v);
    mergeVertices(joinTo_);
    joinTo_.clear();
  }
  return {};
}

void Fixer::collapseSide(uint32_t f, int k) {
  const uint32_t a = Id(f, k), b = Id(f, (k + 1) % 3);
  ++sliversCollapsed;
  if (a == b || a >= mesh.V.size() || b >= mesh.V.size()) {
    collapseFacet(f, k);
    return;
  }
  // Two ids, one place: the side collapses onto its first corner. Every
  // facet that used the second corner uses the first, so the facets around
  // the side stay joined; the facets on the side itself lose their area and
  // go.
  if (joinTo_.size() != mesh.V.size()) {
    joinTo_.resize(mesh.V.size());
    for (uint32_t v = 0; v < joinTo_.size(); ++v) joinTo_[v] = v;
  }
  const uint32_t ra = JoinRoot(joinTo_, a), rb = JoinRoot(joinTo_, b);
  if (ra != rb) joinTo_[std::max(ra, rb)] = std::min(ra, rb);
  if (deferJoins_) return;
  for (uint32_t v = 0; v < joinTo_.size(); ++v) joinTo_[v] = JoinRoot(joinTo_, v);
  mergeVertices(joinTo_);
  joinTo_.clear();
}

void Fixer::delDgnrtFct(uint32_t f) {
  if (f >= FacetCount()) return;
  // Outside the sweep the edges may have changed since the last call.
  if (!deferJoins_) edgeSetBuilt_ = false;
  const auto p = Corners(f);
  for (int k = 0; k < 3; ++k) {
    if (NearlyEqual(p[k], p[(k + 1) % 3], kCoincide)) {
      collapseSide(f, k);
      return;
    }
  }
  // No side has collapsed, so the facet is flat: one corner lies between
  // the other two, where the two sides leaving it point apart.
  int c = -1;
  for (int k = 0; k < 3 && c < 0; ++k) {
    const tri::Vertex to1 = p[(k + 1) % 3].Sub(p[k]);
    const tri::Vertex to2 = p[(k + 2) % 3].Sub(p[k]);
    if (to1.Dot(to2) < 0) c = k;
  }
  if (c < 0) return;
  const uint32_t m = nbrs[f][(c + 1) % 3];  // across the long side
  if (m == kNone) {
    DelFacet(f);
    return;
  }
  if (resplit(f, c, m)) ++sliversCollapsed;
}

bool Fixer::resplit(uint32_t f, int c, uint32_t m) {
  //            X                        X
  //          /   \                    / | \          f: M U X
  //         /  m  \                  /  |  \         m: W M X
  //        W---M---U       ->       W   M   U
  //         f (flat)
  // f is the flat facet W-M-U with M between W and U; m lies across the
  // long side U-W. The pair is divided along M-X instead, so the flat facet
  // is gone and the area is the same.
  if (m >= FacetCount()) return false;
  const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
  const uint32_t M = Id(f, c), U = Id(f, c1), W = Id(f, c2);
  // m's side along the long side U-W must name f back; a table that says
  // otherwise leaves the facet alone rather than splitting the wrong facets.
  const uint8_t side = FacetSide(mesh, m, U, W);
  if (side > 2 || nbrs[m][side] != f) return false;
  const int t = side, t1 = (t + 1) % 3, t2 = (t + 2) % 3;
  const uint32_t mt1 = Id(m, t1);
  const uint32_t X = Id(m, t2);
  if (X == M || X == U || X == W) {
    // m is f's mirror (or itself broken): there is nothing to split with,
    // so the flat facet just goes.
    DelFacet(f);
    return true;
  }
  // Where M and X are joined already (a fan closes round M), dividing
  // along M-X would put a third facet on that edge: the flat facet stays,
  // which slices the same.
  if (edgeInUse(M, X)) return false;
  const uint32_t nA = nbrs[f][c2];  // across W-M
  // m's corner holding U becomes M: corner t+1 when m is wound as f is,
  // corner t when it is wound the other way. The side from that corner to
  // X was U-X and is M-X afterwards, in the same slot.
  const int uc = mt1 == U ? t1 : t;
  const int mx = uc == t1 ? t1 : t2;
  const uint32_t nM = nbrs[m][mx];  // across U-X

  mesh.T[3 * static_cast<size_t>(f) + c2] = X;
  mesh.T[3 * static_cast<size_t>(m) + uc] = M;

  nbrs[m][t] = nA;
  if (nA != kNone) relink(nA, W, M, f, m);
  nbrs[f][c1] = nM;
  if (nM != kNone) relink(nM, U, X, m, f);
  nbrs[m][mx] = f;
  nbrs[f][c2] = m;
  edgeSet_.erase(EdgeKey(U, W));
  edgeSet_.insert(EdgeKey(M, X));
  return true;
}

}  // namespace zorv::repair
