#include "slicer/renderer/engine.h"

// The layer heights step of SliceFile.

namespace zorv::renderer {

// Variable layer heights: fixed height ranges, then heights adapted to the
// model's slope. Either may fill DynamicThickness, which then decides the
// number and the heights of the layers, and travels with the frames.
Error Engine::prepareLayerHeights() {
  if (auto err = ProcessMultiThickness()) return err;
  if (auto err = AdaptiveSlicing()) return err;
  format::Options& o = Mesh.Options;
  if (o.DynamicThickness.empty()) return Error();
  // The area statistics, the anti-aliasing record and the guard are sized
  // from the count that follows.
  o.LayerCount = static_cast<int64_t>(o.DynamicThickness.size());
  return saveLayerHeights();
}

}  // namespace zorv::renderer
