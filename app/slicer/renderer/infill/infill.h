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
#include "slicer/renderer/img/frame.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/infill/layer_store.h"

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
// The run works beside the layer workers and never sees contours. Workers
// hand it their drawn frames (Infill::Frames), which it keeps as runs of
// pixels, with their solid and deep pixels as spans, until the layers above
// that decide their hollow are drawn; it then writes each frame once,
// hollowed where it must be. A frame a worker wrote as a file instead (the
// store was not open yet, or the job's frames are not handed over) is read
// back from the file and rewritten only where the hollowing, the mask or the
// lens change it. Files are written through a temporary name, so a frame
// file is always whole.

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
  // Bytes a pixel of the frames the job draws: 1 when they are grey, 4 RGBA.
  int bytes_per_pixel = 4;
  // Memory the layers waiting for their turn may hold; beyond it they are
  // kept in a temporary file (0: no bound).
  size_t window_bytes = 0;
  // The job's frame buffers, shared with the layer workers; null: the run
  // keeps two of its own.
  std::shared_ptr<img::FramePool> frames;
  const format::LightMask* mask = nullptr;        // the job's light mask; null or empty for none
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
  // Where layer workers hand their frames over while the run takes them.
  LayerStore Frames;
};

// How the run reaches its job.
struct JobLink {
  // The job's own stop request, polled while waiting.
  std::function<bool()> Stopped;
  // A layer whose frame could not be read or rewritten: it keeps the frame
  // the drawer wrote (never an empty one), and the job must fail.
  std::function<void(int64_t layer)> Faulty;
  // A frame written, with the area it cures in pixels (the resin the layer
  // takes is measured on the frame as written), and the frame as written.
  std::function<void(int64_t layer, double curedPixels, const img::RGBAView& frame)> Cured;
};

// The whole run; returns when every layer is done (all its writers have
// finished), or soon after a stop. Every layer from the start layer on is
// taken; layers between the caps are hollowed; every layer gets the mask and
// the barrel correction when the job has them (caps included), as the drawer
// leaves those to the hatching task. Writing a layer holds one slot of the
// worker throttle, taken only once everything it needs is in.
void Process(const Settings& settings, Infill& control, const JobLink& job);

// Applies the job's mask and barrel correction to a frame (RGBA) and writes
// it over the layer's frame file (through a temporary name); rows, when not
// null, reads its rows as they are encoded.
Error saveLayer(const Settings& settings, int64_t layer, img::Frame& frame,
                img::RowReader* rows = nullptr);

}  // namespace zorv::infill
