#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "slicer/format/options.h"

namespace zorv::distortion {
class Table;
}

namespace zorv::infill {

// Hatching hollows thick solid regions: wherever a pixel lies deep inside the
// solid and the solid goes on for enough layers below and above it, it is
// replaced by an infill pattern (a honeycomb of lines in the fill colour, or
// plain blank). A skin of the outer wall stays along every edge, and bottom
// and top caps of whole layers stay solid.
//
// The run works beside the layer workers and never sees contours: it waits
// for each frame file they write, reads it back, and rewrites it. Files are
// written through a temporary name, so a frame file is always whole.

// What a run works on; the job's settings.
struct Settings {
  std::string folder;  // frames are folder + "/" + the layer number + ".png"
  int64_t width_px = 0, height_px = 0;
  uint8_t type = 0;  // 0 off, 1 honeycomb, 2 hollow; any other value is off
  int64_t outer_wall_px = 0;   // HatchingOuterWall
  int64_t line_width_px = 0;   // HatchingWall: honeycomb lines
  int64_t gap_px = 0;          // HatchingGap: honeycomb cell size, at least 20
  int64_t top_cap = 0;         // HatchingTopCap, 0..255
  int64_t bottom_cap = 0;      // HatchingBottomCap, 0..255
  int64_t start_layer = 0;     // layers below it are not drawn by this job
  format::RGBA fill, blank;
  std::span<const uint8_t> mask;                  // the job's light mask; empty for none
  std::shared_ptr<const distortion::Table> lens;  // the job's barrel correction; null for none
};

// The control of a run, shared with the job.
struct Infill {
  // Stop as soon as possible: no further frame is waited for or written.
  std::atomic<bool> Kill{false};
  // The job's final layer count, set once every frame the job draws has been
  // written (-1 until then). Frames are waited for until they appear, the
  // run is stopped, or this tells they will not come.
  std::atomic<int64_t> FinalLayers{-1};
};

// How the run reaches its job.
struct JobLink {
  // The job's own stop request, polled while waiting.
  std::function<bool()> Stopped;
  // A layer whose frame could not be read or rewritten: it keeps the frame
  // the drawer wrote (never an empty one), and the job must fail.
  std::function<void(int64_t layer)> Faulty;
  // A frame rewritten, with the area it now cures in pixels (the resin the
  // layer takes is measured on the frame as written), and the frame as
  // written (RGBA bytes).
  std::function<void(int64_t layer, double curedPixels, std::span<const uint8_t> frame)> Cured;
};

// The whole run; returns when every layer is done (all its writers have
// finished), or soon after a stop. Every layer from the start layer on is
// read; layers between the caps are hollowed; every layer it reads gets the
// mask and the barrel correction when the job has them (caps included), as
// the drawer leaves those to the hatching task. Per-layer work holds one slot
// of the worker throttle, taken only once the frames it needs are read.
void Process(const Settings& settings, Infill& control, const JobLink& job);

// Applies the mask and the barrel correction to a hollowed frame and writes
// it over the layer's frame file (through a temporary name).
Error saveLayer(const std::string& folder, int64_t width_px, int64_t height_px, int64_t layer,
                std::vector<uint8_t>& frame, std::span<const uint8_t> mask,
                const distortion::Table* lens);

}  // namespace zorv::infill
