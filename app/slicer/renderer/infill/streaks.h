#pragma once

#include <cstdint>
#include <vector>

#include "slicer/renderer/infill/span_rows.h"

namespace zorv::infill {

// For every pixel solid in the latest layer added, the first layer of its
// unbroken run of solid layers up to that one: what the hatching needs to
// know of the layers around a layer (is a pixel solid in all of the layers
// from a given one up to the latest?) in the size of one layer's solid
// spans, whatever the number of cap layers.
//
// Layers are counted as they are added (0, 1, 2, ...), so a layer that was
// never added breaks no run.
class Streaks {
 public:
  // Adds the next layer, by its solid pixels; returns its count. A caller
  // that will never ask SolidSince about a layer below `floor` passes it:
  // runs that began before it are then kept as beginning at it, which
  // answers every later question alike, and neighbouring runs join. A part
  // whose sloping surface starts a new run at nearly every pixel then keeps
  // a few runs a row instead of one a pixel.
  int64_t Add(const SpanRows& solid, int64_t floor = 0);

  // The pixels of `of` that have been solid in every layer from layer
  // `from` (a count Add returned) up to the latest; none when `from` is
  // below 0 (no layer before the first was solid).
  SpanRows SolidSince(const SpanRows& of, int64_t from) const;

  // Layers added so far.
  int64_t Added() const { return added_; }

 private:
  struct Run {
    uint32_t x0, x1;
    int64_t since;
  };
  std::vector<Run> runs_;
  std::vector<uint32_t> rowStart_{0};
  int64_t added_ = 0;
};

}  // namespace zorv::infill
