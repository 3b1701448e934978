#pragma once

#include <cstdint>

#include "slicer/format/contour/layer.h"

namespace zorv::layer {
struct LayerDrawer;
}

namespace zorv::contour {

// Which way the file's Y axis points. Up (SLC, like meshes): rows run the
// other way, so Y is subtracted from the job's YOffset. Down (SVG): the same
// direction as the frame's rows.
enum class YAxis { kUp, kDown };

// How a contour is known to be solid or a hole. By winding (SLC): judged
// on the frame, after the Y axis is turned, with the drawer's orientation
// accumulator; a contour counter-clockwise in model coordinates is solid.
// As given: the flag the file gave it (SVG).
enum class Fill { kByWinding, kAsGiven };

// What became of a layer's contours.
struct DrawReport {
  int64_t Drawn = 0;
  // A vertex that is not a finite number, or lies beyond what the contour
  // offsetting can hold: the contour is dropped and the layer is faulty.
  int64_t Unusable = 0;
  // Fewer than three distinct vertices enclose nothing: skipped.
  int64_t Degenerate = 0;
};

// Largest pixel coordinate the contour offsetting holds in its integers.
inline constexpr float kMaxPixel = 1e10f;

// Feeds the layer's contours to the drawer as frame pixels, placed by the
// job's pixel sizes and pixel offsets, and closes each one. A final vertex
// equal to the first is not stored twice.
DrawReport DrawLayer(const Layer& l, layer::LayerDrawer& d, YAxis axis, Fill fill);

}  // namespace zorv::contour
