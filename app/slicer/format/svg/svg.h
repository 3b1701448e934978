#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "slicer/format/contour/workers.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

namespace zorv::svg {

// Reader of layered SVG documents, as slicers export them: every group
// element is one layer and every polygon element one closed contour, white
// fill for solids and anything else for holes, coordinates in millimetres
// with Y pointing down. The polygons go straight to a layer drawer per
// layer; no triangle store or slicing is involved. The model is centred on
// the frame from the extent of its polygons (OffsetCalc with AutoCenter).
//
// The document is read as a stream twice: once to count the layers and
// measure the model, once to draw. Malformed XML fails the job before any
// frame is drawn. The frame number of a layer is its group's position in the
// document.
class SVG : public format::slicerInterface {
 public:
  explicit SVG(renderer::Engine& engine) : e_(engine), workers_(engine, "SVG") {}

  // The bounds pass (Info): reads the whole document once to count its
  // layers and measure its polygons, so that a document that is not
  // well-formed, has nothing to draw or more layers than a job may have is
  // refused before anything is written. Returns an empty store (an SVG
  // document holds no triangles), or null when the document fails (the
  // reason is logged, naming the file).
  tri::Tris* Parse(float zFrom, float zTo) override;
  // The whole job: the bounds pass unless Parse has run it, then the drawing
  // pass. False when stopped, or when the document cannot be read, is not
  // well-formed or holds no layer or no usable contour; the layer count is
  // the number of layers.
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

  // The bounds pass over the open input: a fresh Boundary measured from the
  // usable polygons, and the layer count. False (with the reason logged)
  // when the document fails to parse or gives nothing to draw.
  bool Info();

 private:
  bool measure();  // opens the input, runs Info, closes it again
  bool draw();

  renderer::Engine& e_;
  tri::Tris empty_;
  std::optional<bool> counted_;  // how the bounds pass went, once it has run
  contour::LayerWorkers workers_;  // joined when the reader goes, before the engine
};

}  // namespace zorv::svg
