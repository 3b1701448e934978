#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "slicer/format/slicer_interface.h"

namespace zorv::renderer {
class Engine;
}

namespace zorv::slicer {

// The input types a job may name.
inline constexpr std::array<std::string_view, 6> kInputTypes = {"stl", "obj", "3mf",
                                                                "slc", "svg", "zslice"};

// The build's reader of one input type ("stl", "obj", "3mf", "slc", "svg",
// "zslice") around the job's engine; null for any other type. Types are
// matched exactly: "STL" is not "stl".
std::unique_ptr<format::slicerInterface> NewReader(const std::string& type, renderer::Engine& engine);

}  // namespace zorv::slicer
