#include "slicer/renderer/layer/layer_drawer.h"

#include <algorithm>
#include <string>

#include "compress/storage.h"
#include "mlog/log.h"
#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/elephant/elephant.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/renderer/mask/offset.h"

// The frame corrections RasterizeSave runs, and the package export of Render.

namespace zorv::layer {

bool GreyFrames(const format::Options& o) {
  const auto grey = [](format::RGBA c) { return c.R == c.G && c.G == c.B; };
  return grey(o.FillColor) && grey(o.BlankColor) && !o.Debug && o.ExportType == 0 &&
         o.Mask.empty() && o.BarrelFactor == 0 && o.Dimming == 0 &&
         o.ElephantType == 0 && o.MC.Count < 2;
}

bool GreyFrames(const format::JobState& job) { return GreyFrames(job.Record) && !job.Lens; }

// Light mask (from Opts.Mask), then pixel dimming of solid interiors and
// elephant-foot compensation of the first layers. The job
// refuses a mask of another size than the frames before anything is drawn;
// should one get here all the same, the frame is not masked and the layer
// fails, rather than coming out with the light of another frame size.
void LayerDrawer::frameCorrections() {
  if (!Opts.Mask.empty()) {
    if (Opts.Mask.size() == Dest.bytes().size()) {
      mask::Offset(Dest.bytes(), Opts.Mask);
      // A blank colour that is not black is masked too, everywhere.
      const format::RGBA b = Opts.BlankColor;
      if (b.R != 0 || b.G != 0 || b.B != 0) Dest.DrawnEverywhere();
    } else {
      mlog::Add("Renderer", mlog::kError, "Mask does not fit the frame", "layer", LayerID,
                "mask bytes", Opts.Mask.size(), "frame bytes", Dest.bytes().size());
      Job.AddFailed(LayerID);
    }
  }
  const dimming::Settings dim{LayerID,       Opts.Wall,      Opts.DimSkip,  Opts.Dimming,
                              Opts.DimAmount, Opts.FillColor, Opts.BlankColor};
  const elephant::Settings foot{LayerID,           Opts.ElephantWall,   Opts.ElephantLayers,
                                Opts.ElephantType, Opts.ElephantAmount, Opts.FillColor,
                                Opts.BlankColor};
  elephant::WithPixelDimming(Dest.bytes(), Dest.width_px(), Dest.height_px(), dim, foot);
}

// Barrel-distortion correction through the job's table. The corrected frame
// comes in a buffer of the table's and takes the frame's bytes' place.
void LayerDrawer::distortionCorrection() {
  if (!Job.Lens) return;
  if (auto err = Job.Lens->ApplyFix(Dest.Buffer(), Dest.width_px(), Dest.height_px())) {
    mlog::Add("Renderer", mlog::kError, "Barrel correction failed", "layer", LayerID, err);
    Job.AddFailed(LayerID);
  }
  Dest.DrawnEverywhere();  // pixels moved
  canvas.Bind(Dest.bytes(), Dest.width_px(), Dest.height_px(), Dest.bytes_per_pixel());
}

// Stores the final contours (Areas) in the sliced package under the decimal
// LayerID, instead of drawing a frame. The record is encoded here, on the
// layer's worker, before the package's lock is taken. A layer that cannot be
// stored is missing from the package, so it fails the export.
Error LayerDrawer::exportLayer() {
  Error err = Job.DFile != nullptr ? Job.DFile->AddStruct(std::to_string(LayerID), Areas)
                                    : Error("no sliced package is open");
  if (err) {
    Job.AddFailed(LayerID);
  } else if (Opts.Area) {
    // No frame is drawn: the layer cures what its contours enclose, solids
    // less the holes in them.
    double px = 0;
    for (const Polygon& p : Areas.Polygon) px += p.Filled ? p.Area : -p.Area;
    Opts.Area->SetCured(LayerID, std::max(px, 0.0) * Opts.XPixelSize * Opts.YPixelSize);
  }
  return err;
}

}  // namespace zorv::layer
