#pragma once

#include <cstddef>
#include <vector>

#include "threed/repair/fixer.h"
#include "threed/tri/tris.h"

namespace zorv::repair {

// Every side of the first n facets as an edge, ordered by p0, then p1;
// equal edges form runs whose facet order is not fixed.
std::vector<edgeIdx> SortedEdges(const tri::Tris& mesh, uint32_t n);

// Calls run(first, count) for every run of equal edges in a sorted list.
template <typename F>
void ForEachRun(const std::vector<edgeIdx>& edges, F&& run) {
  size_t i = 0;
  while (i < edges.size()) {
    size_t j = i + 1;
    while (j < edges.size() && edges[j].p0 == edges[i].p0 && edges[j].p1 == edges[i].p1) ++j;
    run(i, j - i);
    i = j;
  }
}

}  // namespace zorv::repair
