#include "slicer/renderer/layer/layer_drawer.h"

#include <string>

#include "compress/storage.h"
#include "slicer/renderer/layer/contour_record.h"

// The frame pipeline's stages that belong to other packages join here. Each
// function is the single call site of its stage in RasterizeSave or Render;
// while a stage is not built yet, its function leaves the frame as it is.

namespace zorv::layer {

// Cross-layer smoothing: hands the frame to the job's anti-aliasing record,
// which compares it with the layer above (Apply of that record, with LayerID
// and Dest.Pix). Readers without a record pass null.
void LayerDrawer::crossLayerSmoothing(aa::AntiAlias* aa) {
  if (aa == nullptr) return;
}

// Light mask (from Opts.Mask), then pixel dimming of solid interiors and
// elephant-foot compensation of the first layers, on Dest.Pix.
void LayerDrawer::frameCorrections() {}

// Barrel-distortion correction; it may replace Dest.Pix with new bytes of the
// same size.
void LayerDrawer::distortionCorrection() {}

// Stores the final contours (Areas) in the sliced package under the decimal
// LayerID, instead of drawing a frame. The record is encoded here, on the
// layer's worker, before the package's lock is taken. A layer that cannot be
// stored is missing from the package, so it fails the export.
Error LayerDrawer::exportLayer() {
  Error err = Opts.DFile != nullptr ? Opts.DFile->AddStruct(std::to_string(LayerID), Areas)
                                    : Error("no sliced package is open");
  if (err) Opts.AddFailed(LayerID);
  return err;
}

}  // namespace zorv::layer
