#include <algorithm>

#include "slicer/slice/tris.h"

namespace zorv::slice {
namespace {

// How far above z the window reaches. The store is sorted by the lowest Z in
// tenths truncated toward zero, so a sort bucket is 0.1 wide and triangles
// inside one bucket come in no fixed order: reaching one bucket width past z
// keeps every triangle whose lowest point is at or below z inside the window.
// The bucket around zero spans -0.1 to 0.1, twice as wide, so below zero
// the reach doubles; otherwise a model that crosses zero loses triangles of
// its layers just below it.
float Reach(float z) { return z < 0 ? 0.2f : 0.1f; }

}  // namespace

std::pair<uint32_t, uint32_t> Tris::SameHeight(float z, uint32_t start, uint32_t end) const {
  const uint64_t stored = std::min<uint64_t>(Store.Len(), Store.TriCount);
  const uint64_t len = Store.Len();

  // The window starts at the last of a run of triangles lying wholly below z.
  for (uint64_t i = start; i <= end && i < len; ++i) {
    if (!(z > Store.BiggestZ(i))) break;
    start = static_cast<uint32_t>(i);
  }
  const float top = z + Reach(z);
  for (uint64_t i = end; i < stored; ++i) {
    if (!(Store.GetVertex(i, 0).Z <= top)) break;
    end = static_cast<uint32_t>(i);
  }
  return {start, end};
}

cache::Layer Tris::selectLayerTris(int64_t layerID, float z, uint32_t start, uint32_t end) const {
  cache::Layer c(Store, layerID);
  if (Store.Len() == 0) return c;
  const uint64_t last = std::min<uint64_t>(end, Store.Len() - 1);
  for (uint64_t i = start; i <= last; ++i) {
    if (Store.IsCuttable(i, z)) c.Add(static_cast<uint32_t>(i));
  }
  return c;
}

}  // namespace zorv::slice
