#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/format/contour/workers.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/format/zslice/package.h"
#include "slicer/renderer/engine.h"

namespace zorv::layer {
struct LayerDrawer;
}

namespace zorv::zslice {

// Reader of a sliced package (type "zslice"): draws the contours stored for
// each layer into a frame, with the options of the reading job. The contours
// were sorted, turned, mirrored and offset when they were exported, so they
// are drawn as they are: a package renders the same frames as slicing its
// model directly would have.
//
// Layers are numbered as their members are, from the lowest to the highest.
// Each is decoded on the job's thread and drawn by a worker thread of its own
// that holds one slot of the worker throttle. SliceRender returns once every
// worker it started has ended.
class ZSLICE : public format::slicerInterface {
 public:
  explicit ZSLICE(renderer::Engine& engine);
  ~ZSLICE() override;

  // Opens the package and checks its members and options, so a package
  // that cannot be read is refused before anything is written (null, with
  // the reason logged as "ZSLICE Problem"). Sets the job's layer count to
  // the highest layer. A package holds no triangles: the store returned is
  // the engine's, empty.
  tri::Tris* Parse(float zFrom, float zTo) override;
  // Why Parse found no package to render (empty when it did).
  std::string LoadError() const override { return problem_; }
  // Renders every layer of the package named by the job's File. A package
  // that cannot be opened, a refused member or a record that does not decode
  // fails the job with the reason in the log ("ZSLICE Problem", "ZSLICE
  // Decode Problem"). Returns success and the highest layer number.
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;

 private:
  std::string problem_;
  // Opens the package once, for Parse or SliceRender, whichever comes first.
  Error open();

  renderer::Engine& e_;
  std::unique_ptr<Package> pkg_;  // open from Parse (or SliceRender) on
  PackageOptions options_;
  contour::LayerWorkers workers_;  // last: joined before the members its workers use go
};

}  // namespace zorv::zslice
