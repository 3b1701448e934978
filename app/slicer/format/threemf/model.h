#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace zorv::threemf {

// A 3MF affine transform: twelve numbers m00 m01 m02 m10 m11 m12 m20 m21 m22
// m30 m31 m32, applied to a point as the row vector (x y z 1) times the 4x3
// matrix they form. The last three are the translation.
struct Transform {
  std::array<double, 12> M{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

  bool IsIdentity() const { return *this == Transform{}; }
  void Apply(const double in[3], double out[3]) const {
    out[0] = in[0] * M[0] + in[1] * M[3] + in[2] * M[6] + M[9];
    out[1] = in[0] * M[1] + in[1] * M[4] + in[2] * M[7] + M[10];
    out[2] = in[0] * M[2] + in[1] * M[5] + in[2] * M[8] + M[11];
  }
  // This transform followed by outer (a component's, then its parent's).
  Transform Then(const Transform& outer) const;
  bool operator==(const Transform&) const = default;
};

// A reference to an object: in the same model file when Path is empty,
// otherwise in the package's part of that name (the production extension).
struct ObjectRef {
  std::string Path;
  uint32_t ObjectID = 0;
  Transform T;
  uint64_t Line = 0;  // where it stands in its file, for errors
};

struct Object {
  std::vector<double> Vertices;  // x, y, z per vertex, in millimetres
  std::vector<std::array<uint32_t, 3>> Triangles;
  std::vector<ObjectRef> Components;
  bool Printed = true;  // false for objects of type "other" and "surface"
};

// One model part of a package, with every length converted to millimetres.
struct ModelFile {
  double Unit = 1;  // millimetres per model unit
  std::unordered_map<uint32_t, Object> Objects;
  std::vector<ObjectRef> Build;  // the build items, in file order
};

struct ModelLimits {
  // The longest piece of markup held while it is read; a vertex or a
  // triangle is a few dozen bytes.
  size_t MaxMarkup = 1u << 20;
};

// Reads one model part as a stream of XML elements, fed piece by piece as
// the part is unpacked (no tree is built; lists grow only as their elements
// arrive). Elements are known by their local names, so every revision of
// the core namespace reads. Errors name the line and what is wrong: an
// unknown unit, a vertex coordinate that is not a finite number, a triangle
// naming a vertex its object lacks, a transform that is not twelve finite
// numbers, an object id given twice, malformed XML. External entities are
// never loaded, and entity expansion is bounded.
class ModelParser {
 public:
  explicit ModelParser(ModelFile& out, const ModelLimits& limits = {});
  ~ModelParser();
  ModelParser(const ModelParser&) = delete;
  ModelParser& operator=(const ModelParser&) = delete;

  // The next bytes of the part; after an error every later call returns it.
  Error Feed(std::span<const char> bytes);
  // The end of the part.
  Error Finish();

  struct State;  // the reader's place in the document, seen by expat's callbacks

 private:
  std::unique_ptr<State> s_;
};

// A whole part held in memory.
Error ParseModel(std::string_view text, ModelFile& out, const ModelLimits& limits = {});

}  // namespace zorv::threemf
