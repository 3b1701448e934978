#pragma once

#include <string_view>

#include "threed/tri/vertex.h"

namespace zorv::preview {

// Bounding box of the finished picture, in pixels.
inline constexpr int Width = 200;
inline constexpr int Height = 100;
// The model is drawn at this many times the finished size in each direction;
// the final scaling is what smooths its edges.
inline constexpr int Supersampling = 16;

inline constexpr float kFieldOfView = 25;  // vertical, degrees
inline constexpr float kNear = 1;          // millimetres
// Passed to the view matrix as it stands (not normalised).
inline constexpr tri::Vertex kUp{0, -1, 1};
// Towards the light, of unit length.
inline constexpr tri::Vertex kLightDirection{0.57735026f, 0.57735026f, 0.57735026f};
inline constexpr std::string_view kDefaultObjectColor = "#CCCCCC";

}  // namespace zorv::preview
