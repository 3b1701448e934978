#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/format/options.h"
#include "threed/mesh/mesh.h"
#include "threed/tri/tris.h"

namespace zorv::renderer {

// The render engine of one job: it owns the job's mesh (the options it
// refers to and the triangle store) and turns a loaded model into layer
// frames. Readers hold a reference to it and pass it their passes.
class Engine {
 public:
  mesh::Mesh Mesh;
  std::string FileType;  // type given to SliceFile ("STL", "OBJ"); module name of its log lines

  // A reader's bounds pass and load pass.
  using InfoFunc = std::function<void()>;
  using ParseFunc = mesh::Mesh::ParseFunc;

  // Creates the mesh for the options and the engine around it.
  static std::pair<std::unique_ptr<Engine>, Error> New(format::Options& options);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Begin and end of rendering: Running is set between them.
  void Start(const std::string& type);
  void Done();

  // The layer phase for mesh input; returns success and the number of layers.
  std::pair<bool, int64_t> SliceFile(const std::string& type, const InfoFunc& info,
                                     const ParseFunc& parse);

 private:
  explicit Engine(format::Options& options) : Mesh(options) {}
};

}  // namespace zorv::renderer
