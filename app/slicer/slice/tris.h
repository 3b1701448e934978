#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "threed/cache/layer.h"
#include "threed/point/points.h"
#include "threed/tri/tris.h"

namespace zorv::slice {

// Outcome of building one chain of triangles.
struct loopStruct {
  bool perfectLoop = false;  // closed during its first forward walk, without repair
  bool closeLoop = false;    // a closed contour, directly or after repair
  int looseTriangle = 0;     // loose joins used, a loose closing included
};

// Receives one contour of a layer: its segments and whether it bounds solid
// material (true) or a hole.
using ContourSink = std::function<void(const point::Points& segments, bool filled)>;

// Any drawer that takes contours the way LayerDrawer does.
template <typename D>
concept ContourDrawer = requires(D& d, const point::Points& p, bool filled) {
  d.SegmentDraw(p, filled);
};

// The slicing operations over the height-sorted triangle store. Triangles
// are chained through shared vertex ids, so no coordinates are compared while
// the mesh is sound; a tolerance comes in only where a chain breaks.
//
// Holds a reference to the store, which must outlive it and must not change
// while layers are sliced. Every method only reads, so any number of layer
// workers may use one Tris at once.
class Tris {
 public:
  explicit Tris(const tri::Tris& store) : Store(store) {}

  const tri::Tris& Store;

  // Narrows the window [start, end] of triangle indices for height z, given
  // the window of the previous (lower) layer. The window never moves back.
  std::pair<uint32_t, uint32_t> SameHeight(float z, uint32_t start, uint32_t end) const;

  // Cuts the layer at height z from the triangles of the window and hands
  // every contour to the drawer. Returns true when no chain needed repair.
  template <ContourDrawer D>
  bool SliceLayer(D& drawer, int64_t layerID, float z, uint32_t start, uint32_t end) const {
    return sliceLayer([&drawer](const point::Points& p, bool filled) { drawer.SegmentDraw(p, filled); },
                      layerID, z, start, end);
  }
  bool sliceLayer(const ContourSink& draw, int64_t layerID, float z, uint32_t start,
                  uint32_t end) const;

  // Every triangle index from `from` to `to` inclusive, ascending, that the
  // plane at z cuts. Empty when from > to.
  std::vector<uint32_t> SelectTris(float z, uint32_t from, uint32_t to) const;

  // How much the cross-section changes between two sample heights h apart,
  // from the triangles that cross them (SelectTris at each, ascending). n is
  // the number of steps of height h the model spans. Triangles present at
  // both heights add the horizontal travel of a long edge per step (capped at
  // 5); every other triangle walked past weighs as much as the steepest.
  // The second summand grows with the number of triangles at these heights
  // against the model's average per step.
  float CompareTrisDetails(float n, float h, std::span<const uint32_t> previous,
                           std::span<const uint32_t> current) const;

  // Whether triangles a and b are neighbours in the layer at z: they share
  // two vertex ids, not at the same corners of both, and z lies between the
  // heights of the shared vertices (ends included). The second value is the
  // corner of b that is not shared (-1 with fewer than two shared ids).
  std::pair<bool, int> IsConnected(uint32_t a, uint32_t b, float z) const;

  // --- steps of sliceLayer, open for tests ---

  // The layer's cache: every triangle of the window that the plane at z cuts.
  cache::Layer selectLayerTris(int64_t layerID, float z, uint32_t start, uint32_t end) const;
  // Builds the chain that starts at the earliest triangle left in the cache,
  // taking its triangles out of the cache.
  std::pair<std::deque<uint32_t>, loopStruct> groupTris(float z, cache::Layer& c) const;

  struct Match {
    bool found = false;
    uint32_t tri = 0;
    int corner = -1;  // the found triangle's corner that is not shared
  };
  // A neighbour of a among the cache's triangles, searched from corner next
  // of a, or from corners 0 and 1 when next is -1.
  Match triMatchFind(float z, uint32_t a, const cache::Layer& c, int next) const;
  // The loosely connected triangle nearest to last, among the cache's
  // triangles that share a vertex id with it, when within the join tolerance.
  Match triLoseMatchFind(float z, uint32_t last, const cache::Layer& c) const;
  // Whether a and b have corners at almost the same position, and the
  // smallest closest-point distance over such corner pairs.
  std::pair<bool, float> looseConnection(uint32_t a, uint32_t b, float z) const;
  // Shortest distance from the far end of an edge of a that leaves corner i
  // and crosses z strictly, to a corner of b other than j.
  float closestPoint(uint32_t a, uint32_t b, int i, int j, float z) const;

  // One segment per chained triangle, in chain order.
  point::Points cutTris(const std::deque<uint32_t>& chain, float z) const;
  // Whether a contour bounds solid material, by a vote of probe points set
  // just off each segment along its triangle's normal.
  bool isFilled(const point::Points& points) const;
  std::pair<float, float> pointInside(const point::Point& p) const;
};

// Largest gap, in millimetres, that a loose join bridges.
inline constexpr float kLooseJoinLimit = 0.2f;

// Coordinates equal within a relative tolerance of 1e-4.
bool almostEqual(float x, float y);

}  // namespace zorv::slice
