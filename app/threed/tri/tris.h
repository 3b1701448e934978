#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "threed/point/point.h"
#include "threed/tri/huge_page_allocator.h"
#include "threed/tri/vertex.h"
#include "threed/tri/vertex_key.h"

namespace zorv::tri {

// Position -> vertex id while a mesh is loading. For a large mesh it is the
// biggest structure of the load and is probed at random, hence huge pages.
using VertexMap = absl::flat_hash_map<Vertex, uint32_t, VertexHash, VertexEq,
                                      HugePageAllocator<std::pair<const Vertex, uint32_t>>>;

// The in-memory triangle mesh. Triangles are a flat list of vertex ids,
// three per triangle; positions are de-duplicated while loading and the map
// that does it is dropped when loading ends. Every stored triangle starts at
// its lowest vertex (the winding is kept), which the height sort and the
// layer cut rely on.
//
// Loading and sorting run on one thread; afterwards any number of threads
// may read the store without locks. A triangle index or corner out of range
// is a programming error: it throws std::out_of_range.
class Tris {
 public:
  std::vector<uint32_t> T;  // vertex ids; triangle i is T[3i], T[3i+1], T[3i+2]
  std::vector<Vertex> V;    // positions by vertex id
  VertexMap Sort;           // de-duplication map; empty once Finalized
  uint32_t vCount = 0;      // distinct vertices so far: the next new vertex's id
  uint32_t TriCount = 0;    // triangle count the reader announced; not len(T)/3

  // Starts loading n announced triangles. With split == 0 the lists are
  // pre-sized (3n ids for AddTri slots, n/3*2 positions for AddVertex to fill
  // before it appends); otherwise they start empty for InsertTri. Callers
  // must not pass an n larger than their input can hold.
  void Allocate(uint32_t n, int64_t split);
  // Empties the store for a reader that appends (no pre-sizing).
  void Reset();

  // Id of the position, adding it when it is new.
  uint32_t AddVertex(Vertex v);
  // Stores a triangle (rotated to start at its lowest vertex) in a slot
  // sized by Allocate.
  void AddTri(uint32_t slot, Vertex a, Vertex b, Vertex c);
  // Appends a triangle (rotated the same way). TriCount is not changed.
  void InsertTri(Vertex a, Vertex b, Vertex c);
  // Ends loading: trims V to the vertices used and releases the map's memory.
  void Finalized();

  // Height sort: triangles ordered by an integer key from their lowest Z.
  size_t Len() const { return T.size() / 3; }
  bool Less(size_t i, size_t j) const { return SortKey(i) < SortKey(j); }
  void Swap(size_t i, size_t j);
  // The lowest Z times ten (float32), truncated toward zero. NaN and -inf
  // sort first, +inf last.
  int64_t SortKey(size_t i) const;
  // Sorts all triangles by SortKey; equal keys end in no fixed order.
  void SortByZ();

  // Access; i is a triangle index, k a corner 0..2.
  Vertex& GetVertex(size_t i, size_t k);
  const Vertex& GetVertex(size_t i, size_t k) const;
  uint32_t GetVertexID(size_t i, size_t k) const;
  std::array<uint32_t, 3> VertexIDs(size_t i) const;
  std::array<Vertex, 3> Tri(size_t i) const;
  Vertex Normal(size_t i) const;
  float Area(size_t i) const;
  // The larger Z of the second and third corner (the first is the lowest).
  float BiggestZ(size_t i) const;
  // True when the plane at z crosses triangle i: its lowest corner is not
  // above z and another corner is above z.
  bool IsCuttable(size_t i, float z) const;
  // The segment where the plane at z cuts triangle i.
  point::Point CalculateIntersections(size_t i, float z) const;

  // Writes all triangles, in stored order, as a binary STL file.
  Error SaveSTL(const std::string& path) const;
  // Writes the listed triangles, in list order, as a binary STL file.
  Error SaveSTLCustom(const std::string& path, std::span<const uint32_t> ids) const;

 private:
  void CheckTri(size_t i) const;
  uint32_t AddRotated(uint32_t* out, Vertex a, Vertex b, Vertex c);
};

}  // namespace zorv::tri
