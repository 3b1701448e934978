#include <algorithm>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {

bool Fixer::evalNonMnfld() {
  const std::vector<edgeIdx>& edges = edges_.Build(mesh, FacetCount());
  nonMnfldEdges.clear();
  nonMnfldFcts.clear();
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count <= 2) return;
    nonMnfldEdges.push_back({edges[first].p0, edges[first].p1});
    std::vector<uint32_t> group(count);
    for (size_t i = 0; i < count; ++i) group[i] = edges[first + i].f;
    nonMnfldFcts.push_back(std::move(group));
  });
  return nonMnfldEdges.empty();
}

void Fixer::fixNonMnfld() {
  // Around an over-shared edge, a facet that hangs on by little is the odd
  // one out: one with just one other side connected (two slots empty,
  // counting the over-shared side itself), or one with a repeated id. When
  // dropping those leaves a proper pair, only they go; otherwise the whole
  // group cannot be told apart and goes.
  std::vector<uint32_t> marks;
  for (const auto& group : nonMnfldFcts) {
    std::vector<uint32_t> candidates;
    for (uint32_t f : group) {
      if (CountOpenEdges(f) == 2 || HasRepeatedId(f)) candidates.push_back(f);
    }
    const auto& chosen = group.size() - candidates.size() == 2 ? candidates : group;
    marks.insert(marks.end(), chosen.begin(), chosen.end());
  }
  if (marks.empty()) return;
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  DelFacets(std::move(marks));
  buildNbrs();
}

Error Fixer::DelNonMnfld() {
  mlog::Add("Repair", mlog::kNotice, "Start removing non-manifold facets");
  if (!evalNonMnfld()) {
    mlog::Add("Repair", mlog::kNotice, "Mesh has non-manifold facets");
    fixNonMnfld();
  }
  return {};
}

}  // namespace zorv::repair
