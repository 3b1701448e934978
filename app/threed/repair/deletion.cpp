#include <algorithm>
#include <functional>
#include <string>

#include "mlog/log.h"
#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"

namespace zorv::repair {
namespace {

// Every slot of entry that holds x becomes y.
void ReplaceAll(Nbrs& entry, uint32_t x, uint32_t y) {
  for (uint32_t& s : entry) {
    if (s == x) s = y;
  }
}

}  // namespace

void Fixer::RplcNbr(uint32_t g, uint32_t x, uint32_t y) {
  if (g >= nbrs.size()) return;
  for (uint32_t& s : nbrs[g]) {
    if (s == x) {
      s = y;
      return;
    }
  }
}

int Fixer::CountOpenEdges(uint32_t f) const {
  if (f >= nbrs.size()) return 0;
  return static_cast<int>(std::count(nbrs[f].begin(), nbrs[f].end(), kNone));
}

void Fixer::removeTri(uint32_t f) {
  const size_t n = mesh.T.size() / 3;
  if (f >= n) return;
  const size_t last = n - 1;
  std::copy_n(mesh.T.begin() + 3 * last, 3, mesh.T.begin() + 3 * static_cast<size_t>(f));
  mesh.T.resize(3 * last);
  mesh.TriCount = static_cast<uint32_t>(last);
}

void Fixer::DelFacets(std::vector<uint32_t> list) {
  // Highest first: the facet moved into a freed place is always one that
  // stays. Repeats would remove an innocent facet the second time.
  std::sort(list.begin(), list.end(), std::greater<>());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  for (uint32_t f : list) removeTri(f);
}

void Fixer::EraseFacet_alt(uint32_t f) {
  const uint32_t n = FacetCount();
  auto stop = [this] {
    mlog::Add("repair", mlog::kError,
              "neighborhood length is NOT consistent with index buffer length");
    throw InvariantError("neighborhood length " + std::to_string(nbrs.size()) +
                         " is NOT consistent with index buffer length  " +
                         std::to_string(FacetCount()) + ", why?");
  };
  if (f >= n) return;
  if (nbrs.size() != n) {
    removeTri(f);
    stop();
  }
  const uint32_t last = n - 1;
  removeTri(f);
  // The last facet now lives at f: its neighbours must say so.
  const Nbrs moved = nbrs[last];
  for (uint32_t g : moved) {
    if (g != kNone && g < nbrs.size()) ReplaceAll(nbrs[g], last, f);
  }
  nbrs[f] = nbrs[last];
  nbrs.pop_back();
  mesh.TriCount = static_cast<uint32_t>(mesh.T.size() / 3);
  if (nbrs.size() != FacetCount()) stop();
}

bool Fixer::DelFacet(uint32_t f) {
  if (f >= FacetCount()) return false;
  if (nbrs.size() == FacetCount()) {
    // Every slot that names f is cleared, also when a neighbour shares two
    // sides with f: a stale slot would name whichever facet moves into f's
    // place.
    const Nbrs own = nbrs[f];
    for (uint32_t g : own) {
      if (g != kNone && g < nbrs.size()) ReplaceAll(nbrs[g], f, kNone);
    }
  }
  EraseFacet_alt(f);
  return true;
}

void Fixer::relink(uint32_t g, uint32_t a, uint32_t b, uint32_t from, uint32_t to) {
  if (g >= nbrs.size()) return;
  const uint8_t side = FacetSide(mesh, g, a, b);
  if (side < 3 && nbrs[g][side] == from) {
    nbrs[g][side] = to;
  } else {
    RplcNbr(g, from, to);
  }
}

void Fixer::collapseFacet(uint32_t f, int k) {
  // Side k has no length, so the facets across sides k+1 and k+2 really
  // meet each other along f: they become neighbours. A slot naming f itself
  // counts as empty, and when both sides name the same facet there is
  // nothing to join (a facet is never its own neighbour). Whatever still
  // names f, such as a facet across the collapsed side, is cleared by the
  // deletion.
  Nbrs& own = nbrs[f];
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  uint32_t a = own[k1];
  uint32_t b = own[k2];
  if (a == f) a = kNone;
  if (b == f) b = kNone;
  if (a != b) {
    if (b != kNone) relink(b, Id(f, k2), Id(f, k), f, a);
    if (a != kNone) relink(a, Id(f, k1), Id(f, k2), f, b);
    own[k1] = kNone;
    own[k2] = kNone;
  }
  DelFacet(f);
}

}  // namespace zorv::repair
