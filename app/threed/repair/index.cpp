/*
 * Checks a mesh's indices in three passes: a neighbour table naming out-of-range facets is
 * rebuilt, facets with out-of-range vertex ids are dropped, then flat facets carrying a repeated
 * id are collapsed away.
 */
#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {

bool Fixer::removeCrrptdFct(uint32_t f) {
  if (f >= FacetCount()) return false;
  for (int k = 0; k < 3; ++k) {
    if (Id(f, k) == Id(f, (k + 1) % 3)) {
      collapseFacet(f, k);
      return true;
    }
  }
  return false;
}

Error Fixer::FixIdx() {
  mlog::Add("Repair", mlog::kNotice, "Start fixing index: has multiple steps");

  uint32_t n = FacetCount();
  bool badNbr = false;
  for (const Nbrs& e : nbrs) {
    // kNone is allowed; any other entry at or past the facet count is stale.
    for (uint32_t g : e) badNbr = badNbr || (g != kNone && g >= n);
  }
  if (badNbr) {
    mlog::Add("Repair", mlog::kNotice, "Mesh has Range facets");
    buildNbrs();
  }

  const size_t nv = mesh.V.size();
  const size_t ids = 3 * static_cast<size_t>(n);
  bool badId = false;
  for (size_t i = 0; i < ids && !badId; ++i) badId = mesh.T[i] >= nv;
  if (badId) {
    mlog::Add("Repair", mlog::kNotice, "Mesh has Range points");
    std::vector<uint32_t> drop;
    for (uint32_t f = 0; f < n; ++f) {
      if (Id(f, 0) >= nv || Id(f, 1) >= nv || Id(f, 2) >= nv) drop.push_back(f);
    }
    // DelFacets changes only the ids, so the table must be rebuilt before the next pass reads it.
    DelFacets(std::move(drop));
    buildNbrs();
    n = FacetCount();
  }

  bool repeated = false;
  for (uint32_t f = 0; f < n && !repeated; ++f) repeated = HasRepeatedId(f);
  if (repeated) {
    mlog::Add("Repair", mlog::kNotice, "Mesh has Corrupted facets");
    // A removal moves the last facet into place i, which is then examined
    // in its turn.
    uint32_t i = 0;
    while (i < FacetCount()) {
      const auto c = Corners(i);
      // A flat facet without a repeated id stays; removeCrrptdFct returns false and i moves on.
      if (tri::Area(c[0], c[1], c[2]) <= 0.0001f && removeCrrptdFct(i)) continue;
      ++i;
    }
  }
  return {};
}

}  // namespace zorv::repair
