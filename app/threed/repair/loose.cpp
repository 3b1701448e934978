#include <vector>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {

Error Fixer::DelLooseFcts() {
  mlog::Add("Repair", mlog::kNotice, "Start removing loose facets");
  const uint32_t n = FacetCount();
  if (nbrs.size() != n) buildNbrs();
  // A facet that shares no side with any other encloses nothing and only
  // adds open edges. It goes when the mesh has a surface beside it; a mesh
  // made of loose facets alone is left as it is.
  std::vector<uint32_t> loose;
  bool surface = false;
  for (uint32_t f = 0; f < n; ++f) {
    if (CountOpenEdges(f) == 3) {
      loose.push_back(f);
    } else {
      surface = true;
    }
  }
  if (!surface || loose.empty()) return {};
  mlog::Add("Repair", mlog::kNotice, "Removing", loose.size(), "loose facets");
  DelFacets(std::move(loose));
  buildNbrs();
  return {};
}

}  // namespace zorv::repair
