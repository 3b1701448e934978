#pragma once

#include <concepts>

#include "threed/preview/gl/color.h"
#include "threed/tri/vector_w.h"
#include "threed/tri/vertex.h"

namespace zorv::gl {

// What the context asks of a shader: Vertex maps a model-space position to
// clip space (once per corner), Fragment colours one fragment from its
// interpolated model-space position and unit normal (once per drawn pixel).
// A compile-time contract rather than a virtual interface, so the per-pixel
// call is inlined.
template <typename S>
concept Shader = requires(const S& s, tri::Vertex v) {
  { s.Vertex(v) } -> std::same_as<tri::VectorW>;
  { s.Fragment(v, v) } -> std::same_as<Color>;
};

}  // namespace zorv::gl
