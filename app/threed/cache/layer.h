#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <span>
#include <vector>

#include "threed/tri/tris.h"

namespace zorv::cache {

// The working set of one layer: the triangles that cross its height, with an
// index from vertex id to the triangles that use it. Chaining takes triangles
// out one by one until the cache is empty, so every triangle ends up in
// exactly one chain and a neighbour search never sees a chained triangle.
// A cache belongs to one layer worker; the store is shared and only read.
class Layer {
 public:
  Layer(const tri::Tris& t, int64_t layerID) : LayerID(layerID), t_(t) {}

  // Takes triangle i in. It is listed under each of its three vertex ids, in
  // corner order (a triangle whose corners repeat an id is listed once per
  // corner).
  void Add(uint32_t i);
  // Takes member i out of the cache and out of its vertices' lists, keeping
  // the order of the rest. Only members may be removed, each once.
  void Remove(uint32_t i);
  // Removes and returns the earliest added triangle still in the cache; 0
  // when none is left. Entries already removed through Remove are skipped,
  // and the walk resumes where the previous Pop stopped.
  uint32_t Pop();

  // The triangles still in the cache that use vertex id v, in the order they
  // were added. Valid until the next Add or Remove.
  std::span<const uint32_t> Triangles(uint32_t v) const;
  bool Has(uint32_t i) const { return sizes_.contains(i); }

  const tri::Tris& Store() const { return t_; }

  int64_t Length = 0;  // triangles still in the cache
  int64_t LayerID = 0;

 private:
  using List = absl::InlinedVector<uint32_t, 4>;

  const tri::Tris& t_;
  absl::flat_hash_map<uint32_t, List> m_;  // vertex id -> member triangles using it
  std::vector<uint32_t> sortedTri_;        // triangles in the order they were added
  size_t head_ = 0;                        // entries before it were handed out by Pop
  absl::flat_hash_set<uint32_t> sizes_;    // membership
};

}  // namespace zorv::cache
