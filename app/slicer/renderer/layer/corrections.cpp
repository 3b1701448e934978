#include "slicer/renderer/layer/layer_drawer.h"

#include <string>

#include "compress/storage.h"
#include "mlog/log.h"
#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/elephant/elephant.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/renderer/mask/offset.h"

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
// elephant-foot compensation of the first layers, on Dest.Pix. The job
// refuses a mask of another size than the frames before anything is drawn;
// should one get here all the same, the frame is not masked and the layer
// fails, rather than coming out with the light of another frame size.
void LayerDrawer::frameCorrections() {
  if (!Opts.Mask.empty()) {
    if (Opts.Mask.size() == Dest.Pix.size()) {
      mask::Offset(Dest.Pix, Opts.Mask);
    } else {
      mlog::Add("Renderer", mlog::kError, "Mask does not fit the frame", "layer", LayerID,
                "mask bytes", Opts.Mask.size(), "frame bytes", Dest.Pix.size());
      Opts.AddFailed(LayerID);
    }
  }
  const dimming::Settings dim{LayerID,       Opts.Wall,      Opts.DimSkip,  Opts.Dimming,
                              Opts.DimAmount, Opts.FillColor, Opts.BlankColor};
  const elephant::Settings foot{LayerID,           Opts.ElephantWall,   Opts.ElephantLayers,
                                Opts.ElephantType, Opts.ElephantAmount, Opts.FillColor,
                                Opts.BlankColor};
  elephant::WithPixelDimming(Dest.Pix, Dest.Width, Dest.Height, dim, foot);
}

// Barrel-distortion correction through the job's table. The corrected frame
// comes in a buffer of the table's and takes Dest's place.
void LayerDrawer::distortionCorrection() {
  if (!Opts.Lens) return;
  if (auto err = Opts.Lens->ApplyFix(Dest.Pix, Dest.Width, Dest.Height)) {
    mlog::Add("Renderer", mlog::kError, "Barrel correction failed", "layer", LayerID, err);
    Opts.AddFailed(LayerID);
  }
  canvas.Bind(Dest.Pix, Dest.Width, Dest.Height);
}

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
