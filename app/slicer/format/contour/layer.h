#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "slicer/boundary/boundaries.h"

namespace zorv::contour {

// A contour vertex in model millimetres, as the file gives it.
struct PointMM {
  float X_mm = 0;
  float Y_mm = 0;

  bool operator==(const PointMM&) const = default;
};

// One closed contour of a layer: Count points of the layer's list from
// First. The closing edge back to the first point is implied.
struct ContourRef {
  size_t First = 0;
  size_t Count = 0;
  bool Filled = false;  // solid or hole, when the format says so (SVG)
};

// One layer of a model that comes already cut into contours (SLC, layered
// SVG). The vertices of all contours share one list, so a layer object that
// is reused for the next layer allocates nothing once it has grown.
struct Layer {
  int64_t Number = 0;  // position in the file, counted from 1
  float Z_mm = 0;      // height the file gives the layer (SLC); 0 when it gives none
  uint64_t Offset = 0;  // where the layer starts in the file: a byte (SLC) or a line (SVG)
  // Contours the file gives in a form that cannot be read (SVG points that
  // are not numbers): not in Contours, and the layer is faulty.
  int64_t Broken = 0;
  std::vector<PointMM> Points;
  std::vector<ContourRef> Contours;

  void Clear() {
    Broken = 0;
    Points.clear();
    Contours.clear();
  }
  // Makes the points appended since first one contour; nothing when none
  // were.
  void EndContour(size_t first, bool filled) {
    if (Points.size() > first) Contours.push_back({first, Points.size() - first, filled});
  }
  std::span<const PointMM> PointsOf(const ContourRef& c) const {
    return std::span<const PointMM>(Points).subspan(c.First, c.Count);
  }
};

// The largest distance from the model origin a coordinate may have. It is
// far beyond any build plate; a coordinate past it comes from a broken file,
// and at fine pixel sizes it would no longer fit the integers of the contour
// offsetting.
inline constexpr float kMaxCoordinate_mm = 1e6f;

// Every vertex is a finite number within kMaxCoordinate_mm of the origin.
bool Usable(std::span<const PointMM> points);

// Widens box by the vertices of the layer's usable contours, at the layer's
// height. Unusable contours are never drawn, so they must not move the model
// on the frame either.
void Widen(boundary::Boundaries& box, const Layer& layer);

}  // namespace zorv::contour
