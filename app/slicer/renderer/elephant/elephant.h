#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "slicer/format/options.h"
#include "slicer/renderer/dimming/dimming.h"

namespace zorv::elephant {

// Elephant-foot compensation: the first layers of a job cure against the
// plate and spread; a band along every edge of their solid gets less light.
struct Settings {
  int64_t layer = 0;    // counted from 1
  int64_t wall_px = 0;  // ElephantWall: the band is wall + 1 pixels deep; 0 switches it off
  int64_t layers = 0;   // ElephantLayers: only layers 1 .. layers are treated
  uint8_t type = 0;     // ElephantType: 0 off, 1 checkerboard, any other value homogeneous
  float amount = 0;     // ElephantAmount: a dimmed pixel keeps amount / 255 of its light
  format::RGBA fill;    // together with the blank, tells which channel shows the solid
  format::RGBA blank;
};

// Marks the band in place and dims it. A pixel is lit when the channel in
// which fill and blank differ most (red for white on black) differs from the
// blank's value there; anti-aliased edges, masked and dimmed pixels are lit.
// A lit pixel is in the band when, looking left, right, up or down, it is
// one of the first wall + 1 lit pixels after an unlit one or the frame's
// border. Band pixels get R, G and B multiplied by amount / 255 (whole part,
// single precision; in checkerboard mode every other one, as in pixel
// dimming) and alpha 255. Nothing happens while the type or the wall is 0,
// beyond the first `layers` layers, or when the bytes do not hold a whole
// frame. A grey frame (layout.bytes_per_pixel 1, grey colours) has its one
// byte dimmed; only the layout's drawn part is read.
void Dimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px, const Settings& s,
             const dimming::Layout& layout = {});

// Pixel dimming (package dimming) followed by elephant-foot compensation,
// with the same result as the two calls one after the other, but each row is
// taken up by the second while the first has it in the processor's cache, so
// the frame is read from memory once instead of twice. A correction that
// follows both (the light mask) is handed each row, rowDone(y), top to
// bottom, as soon as neither changes nor reads it any more, so it too finds
// the row in the cache; every row of the frame is handed over once.
void WithPixelDimming(std::span<uint8_t> frame, int64_t width_px, int64_t height_px,
                      const dimming::Settings& dim, const Settings& s,
                      const dimming::Layout& layout = {},
                      const std::function<void(int64_t y)>& rowDone = {});

}  // namespace zorv::elephant
