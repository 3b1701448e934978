#include "slicer/renderer/layer/layer_drawer.h"

#include <algorithm>
#include <span>
#include <string>

#include "compress/storage.h"
#include "mlog/log.h"
#include "slicer/renderer/aa/cross_layer.h"
#include "slicer/renderer/aa/remove_aa.h"
#include "slicer/renderer/aa/threshold.h"
#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/img/read_ahead.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/elephant/elephant.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/renderer/mask/offset.h"

// The frame corrections, in one place and in their order (correctFrame), and
// the package export of Render.

namespace zorv::layer {
namespace {

// The whole rows that the frame's drawn part spans.
std::span<uint8_t> DrawnRows(img::Frame& frame) {
  const img::PixelRect part = frame.Drawn.Within(frame.width_px(), frame.height_px());
  if (part.Empty()) return {};
  const size_t row = static_cast<size_t>(frame.width_px()) *
                     static_cast<size_t>(frame.bytes_per_pixel());
  return frame.bytes().subspan(static_cast<size_t>(part.Y0) * row,
                               static_cast<size_t>(part.Y1 - part.Y0) * row);
}

// Every choice but the mask's colours; the mask is looked at by the callers
// (once per job for a running one).
bool GreyFramesBesidesMask(const format::Options& o) {
  const auto grey = [](format::RGBA c) { return c.R == c.G && c.G == c.B; };
  return grey(o.FillColor) && grey(o.BlankColor) && !o.Debug && o.ExportType == 0 &&
         o.MC.Count < 2;
}

}  // namespace

bool GreyFrames(const format::Options& o) {
  return GreyFramesBesidesMask(o) && format::GreyMask(o);
}

bool GreyFrames(const format::JobState& job) {
  return GreyFramesBesidesMask(job.Record) && job.GreyMask();
}

// Every correction a drawn frame gets, in their order:
//  1. edges snapped to fill or blank when anti-aliasing is off;
//  2. smoothing against the layer above (cross-layer anti-aliasing);
//  3. the anti-aliasing threshold;
//  4. pixel dimming and elephant-foot compensation, which find the solid
//     and its edges on the frame as drawn, then the light mask, which
//     multiplies whatever light is left (frameCorrections);
//  5. the barrel (lens) correction, except on a second exposure's mid layer
//     (distortionCorrection).
// Hatching jobs stop after 3: the hatching task hollows the frames handed to
// it and applies the mask and the lens to what it writes (infill.cpp).
void LayerDrawer::correctFrame(aa::AntiAlias* aa) {
  const format::RGBA fill = Opts.FillColor;
  const format::RGBA blank = Opts.BlankColor;
  // Both leave the blank colour as it is, so they need only the drawn rows.
  if (!Opts.AntiAlias) aa::RemoveAA(fill, blank, DrawnRows(Dest), Dest.bytes_per_pixel());
  // Smoothing against the layer above; contour readers have no record.
  if (Opts.AntiAlias3D > 0 && aa != nullptr) aa->Apply(LayerID, Dest);
  if ((Opts.AntiAlias3D > 0 || Opts.AntiAlias) && Opts.AntiAliasThreshold > 0) {
    aa::Threshold(Opts.AntiAliasThreshold, fill, blank, DrawnRows(Dest), Dest.bytes_per_pixel());
  }
  if (Opts.Hatching != 0) return;
  frameCorrections();
  if (!IsMidExposure()) distortionCorrection();
}

void LayerDrawer::frameCorrections() {
  // Only the drawn part can hold solid, so dimming and elephant foot read
  // nothing else.
  dimming::Layout layout;
  layout.bytes_per_pixel = Dest.bytes_per_pixel();
  const img::PixelRect drawn = Dest.Drawn.Within(Dest.width_px(), Dest.height_px());
  layout.x0 = drawn.X0, layout.y0 = drawn.Y0, layout.x1 = drawn.X1, layout.y1 = drawn.Y1;
  const dimming::Settings dim{LayerID,       Opts.Wall,      Opts.DimSkip,  Opts.Dimming,
                              Opts.DimAmount, Opts.FillColor, Opts.BlankColor};
  const elephant::Settings foot{LayerID,           Opts.ElephantWall,   Opts.ElephantLayers,
                                Opts.ElephantType, Opts.ElephantAmount, Opts.FillColor,
                                Opts.BlankColor};

  const format::LightMask& mask = Opts.Mask;
  if (!mask.empty() && !mask.Fits(Dest.width_px(), Dest.height_px())) {
    // The job refuses a mask of another size than the frames before
    // anything is drawn; should one get here all the same, the frame is not
    // masked and the layer fails, rather than coming out with the light of
    // another frame size.
    mlog::Add("Renderer", mlog::kError, "Mask does not fit the frame", "layer", LayerID,
              "mask pixels", mask.width_px() * mask.height_px(), "frame pixels",
              Dest.width_px() * Dest.height_px());
    Job.AddFailed(LayerID);
    elephant::WithPixelDimming(Dest.bytes(), Dest.width_px(), Dest.height_px(), dim, foot, layout);
    return;
  }
  if (mask.empty()) {
    elephant::WithPixelDimming(Dest.bytes(), Dest.width_px(), Dest.height_px(), dim, foot, layout);
    return;
  }
  // The mask multiplies whatever light the dimming and the elephant foot
  // leave, each row as soon as they are done with it. Black stays black
  // under any mask, so a frame on black is masked where it was drawn; any
  // other blank colour is masked too, everywhere.
  const format::RGBA b = Opts.BlankColor;
  const bool everywhere = b.R != 0 || b.G != 0 || b.B != 0;
  const img::PixelRect part =
      everywhere ? img::PixelRect{0, 0, Dest.width_px(), Dest.height_px()} : drawn;
  const size_t rowBytes = static_cast<size_t>(Dest.width_px()) *
                          static_cast<size_t>(Dest.bytes_per_pixel());
  uint8_t* const bytes = Dest.bytes().data();
  const int bpp = Dest.bytes_per_pixel();
  const size_t span = static_cast<size_t>(part.X1 - part.X0) * static_cast<size_t>(bpp);
  const size_t left = static_cast<size_t>(part.X0) * static_cast<size_t>(bpp);
  elephant::WithPixelDimming(Dest.bytes(), Dest.width_px(), Dest.height_px(), dim, foot, layout,
                             [&](int64_t y) {
                               if (y < part.Y0 || y >= part.Y1) return;
                               uint8_t* row = bytes + static_cast<size_t>(y) * rowBytes;
                               if (y + 1 < part.Y1) img::ReadAhead(row + rowBytes + left, span);
                               mask::OffsetRow(row, y, part.X0, part.X1, bpp, mask);
                             });
  if (everywhere) Dest.DrawnEverywhere();
}

// Barrel-distortion correction through the job's table, grey or RGBA. Only
// the output pixels that take light from the drawn part are worked out, and
// the frame's drawn part becomes theirs, so the encoder still skips the rest.
// A pushing lens writes into a buffer of the table's, which takes the frame's
// bytes' place.
void LayerDrawer::distortionCorrection() {
  if (!Job.Lens) return;
  const format::RGBA b = Opts.BlankColor;
  img::PixelRect drawn = Dest.Drawn;
  if (auto err = Job.Lens->ApplyFix(Dest.Buffer(), Dest.width_px(), Dest.height_px(),
                                    Dest.bytes_per_pixel(), {b.R, b.G, b.B}, drawn)) {
    mlog::Add("Renderer", mlog::kError, "Barrel correction failed", "layer", LayerID, err);
    Job.AddFailed(LayerID);
    Dest.DrawnEverywhere();
  } else {
    Dest.Drawn = drawn;  // pixels moved
  }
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
