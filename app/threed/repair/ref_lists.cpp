/*
 * Builds per-vertex lists of referencing facets in one shared array, as counts, then running start
 * offsets, then a fill pass; MoveLastTo gives a vertex the last vertex's window.
 */
#include "threed/repair/ref_lists.h"

namespace zorv::repair {

bool RefLists::Build(std::span<const uint32_t> ids, size_t nv) {
  count_.assign(nv, 0);
  bool all = true;
  for (uint32_t id : ids) {
    if (id < nv) {
      ++count_[id];
    } else {
      all = false;
    }
  }
  start_.resize(nv);
  size_t at = 0;
  // Running sum of counts: counts 2, 0, 3 give starts 0, 2, 2.
  for (size_t v = 0; v < nv; ++v) {
    start_[v] = at;
    at += count_[v];
  }
  refs_.resize(at);
  // Fill in facet order, so every list holds its facets ascending.
  std::vector<size_t> fill(start_);
  for (size_t i = 0; i < ids.size(); ++i) {
    // Ids come three per facet, so i / 3 is the facet.
    if (ids[i] < nv) refs_[fill[ids[i]]++] = static_cast<uint32_t>(i / 3);
  }
  return all;
}

void RefLists::MoveLastTo(size_t v) {
  // Only the window moves; v's old entries stay in refs_ but are no longer reachable.
  const size_t last = start_.size() - 1;
  start_[v] = start_[last];
  count_[v] = count_[last];
  start_.pop_back();
  count_.pop_back();
}

}  // namespace zorv::repair
