#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {
namespace {

// A facet's ids sorted ascending: two facets with the same key have the
// same corners whatever their order or winding.
struct SortedFct {
  uint32_t p0, p1, p2;

  bool operator==(const SortedFct&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const SortedFct& s) {
    return H::combine(std::move(h), s.p0, s.p1, s.p2);
  }
};

SortedFct KeyOf(uint32_t a, uint32_t b, uint32_t c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return {a, b, c};
}

}  // namespace

Error Fixer::FixDplctFct() {
  mlog::Add("Repair", mlog::kNotice, "Start fixing duplicate facets");
  const uint32_t n = FacetCount();
  absl::flat_hash_set<SortedFct> seen;
  seen.reserve(n);
  std::vector<uint32_t> marks;
  // The first facet with a set of corners stays; later copies, mirrored
  // ones included, go.
  for (uint32_t f = 0; f < n; ++f) {
    if (!seen.insert(KeyOf(Id(f, 0), Id(f, 1), Id(f, 2))).second) marks.push_back(f);
  }
  DelFacets(std::move(marks));
  buildNbrs();
  return {};
}

}  // namespace zorv::repair
