#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zorv::tri {
class Tris;
}

namespace zorv::format {

// What the slicing job needs of a reader: load the model, then slice and
// render its layers. Every reader (STL, OBJ, 3MF, SLC, SVG, ZSLICE) is a thin
// type around the job's render engine; stopping and pausing belong to the
// job (JobState), not to the reader. It lives beside
// Options so that readers and the job driver both depend on it without
// depending on each other.
class slicerInterface {
 public:
  virtual ~slicerInterface() = default;

  // Loads the model into the triangle store and returns it; (0, 0) loads the
  // whole model, other values bound the height band to load.
  virtual tri::Tris* Parse(float zFrom, float zTo) = 0;
  // Slices and renders every layer; returns success and the layers produced.
  // type is the input type in upper case ("STL"), also the log module name.
  virtual std::pair<bool, int64_t> SliceRender(const std::string& type) = 0;
  // Why Parse returned no store, naming the file, when the reader knows;
  // empty otherwise.
  virtual std::string LoadError() const { return {}; }
};

}  // namespace zorv::format
