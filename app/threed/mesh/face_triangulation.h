#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "threed/tri/vertex.h"

namespace zorv::mesh {

// Cuts a planar polygon face (corners in order, as an OBJ face lists them)
// into corners.size() - 2 triangles, appended to out as corner indices in
// the face's own winding. A convex face becomes a fan from its first corner;
// a face that is not convex in its plane is cut by ear clipping, so no
// triangle covers the notch. Faces whose corners do not span a plane (all on
// one line) become a fan: their triangles have no area either way.
//
// Cutting ears takes time that grows with the square of the corners, so a
// face that is not convex and has more than kMaxCutCorners corners is not
// cut: false, and nothing is appended. Convex faces of any size are fanned.
inline constexpr size_t kMaxCutCorners = 1024;
[[nodiscard]] bool TriangulateFace(std::span<const tri::Vertex> corners,
                                   std::vector<std::array<uint32_t, 3>>& out);

}  // namespace zorv::mesh
