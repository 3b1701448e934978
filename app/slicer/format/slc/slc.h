#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "slicer/format/contour/workers.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

namespace zorv::slc {

// Reader of SLC contour files: every layer record becomes one frame. The
// boundaries go straight to a layer drawer per layer, no triangle store or
// slicing involved; whether a boundary is solid or a hole follows from its
// winding (counter-clockwise in model coordinates is solid). The model is
// placed on the frame from the extent of its contours by the engine's Place,
// like a mesh.
//
// The file is read twice: once to count the layers and measure the model,
// once to draw. The frame number of a layer is its position in the file.
class SLC : public format::slicerInterface {
 public:
  explicit SLC(renderer::Engine& engine) : e_(engine), workers_(engine, "SLC") {}

  // The counting pass: reads the whole file once to count its layers
  // (LayerCount) and measure its contours (Boundary), so that a file with
  // nothing to draw, or more layers than a job may have, is refused before
  // anything is written. Returns an empty store (an SLC file holds no
  // triangles), or null when the file cannot be read or holds no contour
  // (the reason is logged, naming the file).
  tri::Tris* Parse(float zFrom, float zTo) override;
  // The whole job: the counting pass unless Parse has run it, then the
  // drawing pass. False when stopped, when the file cannot be read or holds
  // no contour, or when a boundary has too many vertices; the layer count is
  // the number of complete layer records.
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

 private:
  bool measure();  // opens the input, counts, closes it again
  bool count();
  bool draw();

  renderer::Engine& e_;
  tri::Tris empty_;
  std::optional<bool> counted_;  // how the counting pass went, once it has run
  contour::LayerWorkers workers_;  // joined when the reader goes, before the engine
};

}  // namespace zorv::slc
