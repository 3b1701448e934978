/*
 * Slices one layer. The cut triangles of the window are grouped into chains, and each chain
 * becomes one segment per triangle. Closed chains go straight to the sink, while open ones are
 * merged afterwards and then drawn.
 */
#include <vector>

#include "mlog/log.h"
#include "slicer/slice/tris.h"
#include "threed/point/merge.h"

namespace zorv::slice {

point::Points Tris::cutTris(const std::deque<uint32_t>& chain, float z) const {
  point::Points points;
  points.reserve(chain.size());
  for (uint32_t t : chain) points.push_back(Store.CalculateIntersections(t, z));
  return points;
}

bool Tris::sliceLayer(const ContourSink& draw, int64_t layerID, float z, uint32_t start,
                      uint32_t end) const {
  // groupTris takes triangles out of this cache, so the loop ends once every cut triangle belongs
  // to a chain.
  cache::Layer c = selectLayerTris(layerID, z, start, end);

  int64_t open = 0, imperfect = 0, chains = 0, segments = 0, loose = 0;
  std::vector<point::Points> faulty;
  while (c.Length > 0) {
    auto [chain, loop] = groupTris(z, c);
    point::Points points = cutTris(chain, z);
    ++chains;
    segments += static_cast<int64_t>(points.size());
    loose += loop.looseTriangle;
    if (!loop.perfectLoop) ++imperfect;
    if (loop.closeLoop) {
      points.OrderLines();
      draw(points, isFilled(points));
    } else {
      // Oriented, the chain's stored ends are its real ends, which is what
      // the merge compares.
      ++open;
      points.OrderLines();
      faulty.push_back(std::move(points));
    }
  }

  int merges = 0;
  // Merged contours get their fill decided the same way as closed ones.
  if (open > 0) {
    auto [merged, count] = point::MergeFaultyLoops(std::move(faulty));
    merges = count;
    for (const point::Points& points : merged) draw(points, isFilled(points));
  }

  if (open == 0 && loose == 0 && imperfect == 0) {
    mlog::Add("STL", mlog::kDebug, "Extracting Layer", layerID, "- Z Level", z);
    return true;
  }
  // Every open chain is also imperfect, so imperfect - open counts the chains closed by repair;
  // each merge is reported as two segments.
  mlog::Add("STL", mlog::kError, "Issue on layer", layerID, "detected -", open, "faulty and",
            imperfect - open, "repaired from", chains, "total contours (", segments, "points)",
            "- Recovered triangles", loose, "/ Segments", 2 * merges);
  return false;
}

}  // namespace zorv::slice
