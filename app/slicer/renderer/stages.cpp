#include "slicer/renderer/engine.h"

// The layer phase's stages that belong to other packages join here. Each
// function is the single call site of its stage in SliceFile or the layer
// worker; while a stage is not built yet, its function leaves the job as it
// is.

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

// The cross-layer anti-aliasing record for LayerCount layers, stored in aa.
// Layer workers hand it their frames through Render.
void Engine::newAntiAlias() {}

// The layer guard for LayerCount layers of PWidth x PHeight, stored in Guard.
void Engine::newGuard() {}

// A worker's finished frame (empty in package export) for layer n. The bytes
// belong to the worker's drawer; once this returns they go back to the
// engine's frame pool for a later layer, so a stage that keeps a frame must
// take the drawer's buffer over (move it out of Dest.Pix) rather than hold
// on to these bytes.
void Engine::guardValidate(int64_t /*n*/, std::span<const uint8_t> /*frame*/) {}

// Once every worker has ended: the guard's flagged layers into
// OverhangLayers of the options.
void Engine::collectOverhangs() {}

}  // namespace zorv::renderer
