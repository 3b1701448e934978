#pragma once

#include <cstdint>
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

  const std::string& FilePath() const override;
  bool IsKilled() const override;
  void Kill() override;
  // An SVG document holds no triangles: an empty store.
  tri::Tris* Parse(float zFrom, float zTo) override;
  void Pause() override;
  void Resume() override;
  // The whole job. False when stopped, or when the document cannot be read,
  // is not well-formed or holds no layer or no usable contour; the layer
  // count is the number of layers.
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

  // The bounds pass over the open input: a fresh Boundary measured from the
  // usable polygons, and the layer count. False (with the reason logged)
  // when the document fails to parse or gives nothing to draw.
  bool Info();

 private:
  bool draw();

  renderer::Engine& e_;
  tri::Tris empty_;
  contour::LayerWorkers workers_;  // joined when the reader goes, before the engine
};

}  // namespace zorv::svg
