/*
 * Works out one thumbnail step for the whole job from the placed part's box, or from the frame
 * when there is no usable box, so that every layer's thumbnail matches, and then draws one frame's
 * thumbnail in the job's fill and blank colours at that step.
 */
#include "slicer/renderer/thumb/job_thumb.h"

#include "slicer/renderer/thumb/thumb_maker.h"

namespace zorv::thumb {

int64_t JobStep(const format::Options& o) {
  double w = double(o.PWidth), h = double(o.PHeight);
  // The box counts only when it is well ordered, there is a single copy and both pixel sizes are
  // positive; for example, a 50 mm side at 0.05 mm pixels gives 1000 px.
  if (const auto& b = o.Boundary; b && o.MC.Count < 2 && b->Xmax >= b->Xmin && b->Ymax >= b->Ymin &&
                                  o.XPixelSize > 0 && o.YPixelSize > 0) {
    // A quarter turn swaps the sides; the longer one counts either way.
    w = (double(b->Xmax) - b->Xmin) / o.XPixelSize;
    h = (double(b->Ymax) - b->Ymin) / o.YPixelSize;
  }
  return StepFor(w, h, o.ThumbSide_px);
}

bool KeepsThumbs(const format::Options& o) {
  return o.ThumbSide_px > 0 && o.Area && !o.Area->Thumbs.empty();
}

area::Thumb JobThumb(const format::Options& o, const img::RGBAView& frame) {
  ThumbMaker maker({o.FillColor.R, o.FillColor.G, o.FillColor.B},
                   {o.BlankColor.R, o.BlankColor.G, o.BlankColor.B}, JobStep(o));
  if (o.Area) maker.MakePictures(&o.Area->PictureBytes);
  return maker.Make(frame);
}

}  // namespace zorv::thumb
