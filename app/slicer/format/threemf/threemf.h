#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "slicer/format/slicer_interface.h"
#include "slicer/format/threemf/package.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/tris.h"

namespace zorv::threemf {

// Reader of 3MF packages into the engine's triangle store: every build
// item's placed triangles, in millimetres. A package that cannot be read is
// refused whole, with the reason in LoadError(); no partial model is sliced.
class THREEMF : public format::slicerInterface {
 public:
  explicit THREEMF(renderer::Engine& engine, PackageLimits limits = {})
      : e_(engine), limits_(limits) {}

  // The load pass: reads the package from the options' input held in
  // memory, else from the file. The band arguments are not used: a package
  // is read whole. Null when the package is refused.
  tri::Tris* Parse(float zFrom, float zTo) override;
  std::pair<bool, int64_t> SliceRender(const std::string& type) override;
  std::string LoadError() const override { return problem_; }

  // The bounds pass: measures the model's box into a fresh Boundary and
  // updates the layer count.
  void Info();

 private:
  // Reads the package, handing each placed triangle to sink.
  Error read(const TriangleSink& sink);

  renderer::Engine& e_;
  PackageLimits limits_;
  std::string problem_;
};

}  // namespace zorv::threemf
