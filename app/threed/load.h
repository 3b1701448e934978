#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/renderer/engine.h"
#include "threed/mesh/mesh.h"
#include "threed/tri/tris.h"

namespace zorv::threed {

// A mesh loaded outside a slicing job, with the options it was read with.
// The engine refers to the options and the state, so it is declared after
// them and goes first.
struct Model {
  std::unique_ptr<format::Options> Options;
  std::unique_ptr<format::JobState> Job;
  std::unique_ptr<renderer::Engine> Engine;

  mesh::Mesh& Mesh() { return Engine->Mesh; }
  tri::Tris& Tris() { return Engine->Mesh.Tris; }
};

// Loads a mesh for the repair mode. A path containing "stl" anywhere
// (case-sensitive) is read as STL, else one containing "obj" as OBJ; any
// other path gives an empty store. The error is that of opening the file
// (the store is then empty); the readers log their own problems.
std::pair<Model, Error> Load(const std::string& path);

// Load passes over an engine whose options name the file.
Error STLLoad(renderer::Engine& engine);
Error OBJLoad(renderer::Engine& engine);

}  // namespace zorv::threed
