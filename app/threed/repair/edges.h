#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "threed/tri/tris.h"

namespace zorv::repair {

// One side of a facet: its vertex ids, smaller first, and the facet.
struct edgeIdx {
  uint32_t p0 = 0, p1 = 0, f = 0;
};

// Every side of every facet, ordered by p0, then p1, so that the facets
// sharing an edge form a run. The lists are kept between builds: the
// repair sorts the edges of a large mesh several times, and reusing the
// memory saves faulting in tens of megabytes each time.
class EdgeList {
 public:
  // The sides of the first n facets; equal edges form runs in no fixed
  // facet order. Valid until the next Build.
  const std::vector<edgeIdx>& Build(const tri::Tris& mesh, uint32_t n);

 private:
  std::vector<edgeIdx> edges_, tmp_;
  std::vector<uint32_t> start_, fill_;
};

// Edges of a mesh by the number of facets that share them: open edges
// belong to one facet, non-manifold ones to more than two.
struct EdgeCounts {
  size_t open = 0;
  size_t nonManifold = 0;
};
EdgeCounts CountEdges(const tri::Tris& mesh);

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
