#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

namespace zorv::stl {

// Reader of binary and ASCII STL files into the engine's triangle store.
// Coordinates are kept as read (millimetres); nothing is scaled or moved.
// All state lives in the job's options and the store.
class STL : public format::slicerInterface {
 public:
  explicit STL(renderer::Engine& engine) : e_(engine) {}

  // The load pass. Reads from the options' input when the caller holds it
  // open (from its start), else opens and closes the file itself. zFrom and
  // zTo bound the height band to keep when the job loads in bands.
  tri::Tris* Parse(float zFrom, float zTo) override;
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

  // The bounds pass: measures the model's box into a fresh Boundary and
  // updates the layer count.
  void Info();

 private:
  renderer::Engine& e_;
};

}  // namespace zorv::stl
