#pragma once

#include <cstdint>

#include "slicer/format/options.h"
#include "slicer/renderer/area/area.h"
#include "slicer/renderer/img/image.h"

namespace zorv::thumb {

// The square of frame pixels a byte of the job's thumbnails stands for: the
// part's box (after placement) is about ThumbSide_px on its longer side, or
// the whole frame when the box is not known or copies spread over it. Every
// frame of a job uses the same, so its thumbnails line up.
int64_t JobStep(const format::Options& o);

// Whether the job keeps thumbnails (and has room for them).
bool KeepsThumbs(const format::Options& o);

// The thumbnail of a frame of the job held in memory, in the job's colours.
area::Thumb JobThumb(const format::Options& o, const img::RGBAView& frame);

}  // namespace zorv::thumb
