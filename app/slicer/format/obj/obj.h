#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

namespace zorv::obj {

// Reader of the vertex ("v") and face ("f") lines of a Wavefront OBJ file
// into the engine's triangle store. Coordinates are kept as read.
class OBJ : public format::slicerInterface {
 public:
  explicit OBJ(renderer::Engine& engine) : e_(engine) {}

  // The load pass. Reads on from where the options' input stands when the
  // caller holds it open, else opens and closes the file itself. The band
  // arguments are not used: text files are read whole.
  tri::Tris* Parse(float zFrom, float zTo) override;
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

  // The bounds pass: measures the model's box into a fresh Boundary and
  // updates the layer count.
  void Info();

 private:
  renderer::Engine& e_;
};

}  // namespace zorv::obj
