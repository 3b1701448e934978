#include "threed/repair/edges.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace zorv::repair {
namespace {

bool ByEdge(const edgeIdx& a, const edgeIdx& b) {
  return a.p0 != b.p0 ? a.p0 < b.p0 : a.p1 < b.p1;
}

// Orders a bucket of edges with one p0 by p1; a vertex starts only a
// handful of edges, so insertion sort does for all but odd meshes.
void SortBucket(edgeIdx* first, edgeIdx* last) {
  if (last - first > 16) {
    std::sort(first, last, [](const edgeIdx& a, const edgeIdx& b) { return a.p1 < b.p1; });
    return;
  }
  for (edgeIdx* p = first + 1; p < last; ++p) {
    const edgeIdx e = *p;
    edgeIdx* q = p;
    while (q > first && (q - 1)->p1 > e.p1) {
      *q = *(q - 1);
      --q;
    }
    *q = e;
  }
}

}  // namespace

const std::vector<edgeIdx>& EdgeList::Build(const tri::Tris& mesh, uint32_t n) {
  const size_t count = static_cast<size_t>(n) * 3;
  const uint32_t* ids = mesh.T.data();
  edges_.resize(count);
  if (count == 0) return edges_;

  auto edgeAt = [ids](size_t i) {
    const uint32_t a = ids[i];
    const uint32_t b = ids[i % 3 == 2 ? i - 2 : i + 1];
    return edgeIdx{std::min(a, b), std::max(a, b), static_cast<uint32_t>(i / 3)};
  };

  uint32_t maxId = 0;
  for (size_t i = 0; i < count; ++i) maxId = std::max(maxId, ids[i]);
  // Ids normally number the vertices, so the edges are bucketed by their
  // smaller id in one counting pass and each small bucket is then ordered
  // by the larger id. Ids far beyond the store (a broken mesh) would make
  // the buckets huge; such meshes are sorted directly.
  const size_t buckets = static_cast<size_t>(maxId) + 1;
  if (buckets > count + mesh.V.size() + 1 || count >= std::numeric_limits<uint32_t>::max()) {
    for (size_t i = 0; i < count; ++i) edges_[i] = edgeAt(i);
    std::sort(edges_.begin(), edges_.end(), ByEdge);
    return edges_;
  }

  // Two counting passes keep the writes local: first into at most 1024
  // coarse buckets by the high bits of p0 (few enough that every bucket's
  // write position stays in cache), then, bucket by bucket, into place by
  // the low bits. A single scatter straight into place would miss the cache
  // on nearly every edge of a large, unordered mesh.
  const int bits = std::bit_width(static_cast<uint32_t>(buckets - 1));
  const int shift = bits > 10 ? bits - 10 : 0;
  const size_t coarse = ((buckets - 1) >> shift) + 1;
  const uint32_t low = (uint32_t{1} << shift) - 1;

  start_.assign(coarse + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = ids[i];
    const uint32_t b = ids[i % 3 == 2 ? i - 2 : i + 1];
    ++start_[(std::min(a, b) >> shift) + 1];
  }
  for (size_t k = 1; k <= coarse; ++k) start_[k] += start_[k - 1];
  fill_.assign(start_.begin(), start_.end() - 1);
  tmp_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const edgeIdx e = edgeAt(i);
    tmp_[fill_[e.p0 >> shift]++] = e;
  }

  std::vector<uint32_t>& fine = fill_;
  for (size_t c = 0; c < coarse; ++c) {
    const uint32_t from = start_[c], to = start_[c + 1];
    if (to == from) continue;
    fine.assign(size_t{low} + 2, 0);
    for (uint32_t i = from; i < to; ++i) ++fine[(tmp_[i].p0 & low) + 1];
    for (size_t k = 1; k < fine.size(); ++k) fine[k] += fine[k - 1];
    for (uint32_t i = from; i < to; ++i) edges_[from + fine[tmp_[i].p0 & low]++] = tmp_[i];
    // Each p0 is now a run; order it by p1.
    uint32_t run = from;
    while (run < to) {
      uint32_t end = run + 1;
      while (end < to && edges_[end].p0 == edges_[run].p0) ++end;
      if (end - run > 1) SortBucket(edges_.data() + run, edges_.data() + end);
      run = end;
    }
  }
  return edges_;
}

EdgeCounts CountEdges(const tri::Tris& mesh) {
  EdgeList list;
  const auto n = static_cast<uint32_t>(std::min<size_t>(mesh.T.size() / 3, mesh.TriCount));
  const std::vector<edgeIdx>& edges = list.Build(mesh, n);
  EdgeCounts c;
  ForEachRun(edges, [&](size_t, size_t count) {
    if (count == 1) ++c.open;
    if (count > 2) ++c.nonManifold;
  });
  return c;
}

}  // namespace zorv::repair
