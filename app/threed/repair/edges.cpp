#include "threed/repair/edges.h"

#include <algorithm>

namespace zorv::repair {
namespace {

bool ByP1(const edgeIdx& a, const edgeIdx& b) { return a.p1 < b.p1; }

bool ByEdge(const edgeIdx& a, const edgeIdx& b) {
  return a.p0 != b.p0 ? a.p0 < b.p0 : a.p1 < b.p1;
}

}  // namespace

std::vector<edgeIdx> SortedEdges(const tri::Tris& mesh, uint32_t n) {
  const size_t count = static_cast<size_t>(n) * 3;
  const uint32_t* ids = mesh.T.data();
  std::vector<edgeIdx> edges(count);
  if (count == 0) return edges;

  auto edgeAt = [&](size_t i) {
    const size_t f = i / 3;
    const uint32_t a = ids[i];
    const uint32_t b = ids[i % 3 == 2 ? i - 2 : i + 1];
    return edgeIdx{std::min(a, b), std::max(a, b), static_cast<uint32_t>(f)};
  };

  uint32_t maxId = 0;
  for (size_t i = 0; i < count; ++i) maxId = std::max(maxId, ids[i]);
  // Ids normally number the vertices, so the edges are bucketed by their
  // smaller id in one counting pass, and each small bucket is then ordered
  // by the larger id. Ids far beyond the store (a broken mesh) would make
  // the buckets huge; those meshes are sorted directly.
  const size_t buckets = static_cast<size_t>(maxId) + 1;
  if (buckets > count + mesh.V.size() + 1) {
    for (size_t i = 0; i < count; ++i) edges[i] = edgeAt(i);
    std::sort(edges.begin(), edges.end(), ByEdge);
    return edges;
  }

  std::vector<size_t> start(buckets + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = ids[i];
    const uint32_t b = ids[i % 3 == 2 ? i - 2 : i + 1];
    ++start[std::min(a, b) + 1];
  }
  for (size_t k = 1; k <= buckets; ++k) start[k] += start[k - 1];
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < count; ++i) {
      const edgeIdx e = edgeAt(i);
      edges[fill[e.p0]++] = e;
    }
  }
  for (size_t k = 0; k < buckets; ++k) {
    edgeIdx* first = edges.data() + start[k];
    edgeIdx* last = edges.data() + start[k + 1];
    const ptrdiff_t len = last - first;
    if (len < 2) continue;
    if (len <= 16) {
      // Insertion sort: a vertex starts only a handful of edges.
      for (edgeIdx* p = first + 1; p < last; ++p) {
        const edgeIdx e = *p;
        edgeIdx* q = p;
        while (q > first && (q - 1)->p1 > e.p1) {
          *q = *(q - 1);
          --q;
        }
        *q = e;
      }
    } else {
      std::sort(first, last, ByP1);
    }
  }
  return edges;
}

}  // namespace zorv::repair
