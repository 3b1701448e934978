#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "compress/zip_reader.h"
#include "slicer/format/threemf/model.h"

namespace zorv::threemf {

struct PackageLimits {
  // The most bytes a model part may unpack to, and the relationships part.
  uint64_t MaxPartBytes = uint64_t{8} << 30;
  uint64_t MaxRelsBytes = uint64_t{1} << 20;
  // Model parts read (the start part and those the production extension
  // names).
  size_t MaxParts = 1024;
  // Triangles the build may place in all, counting every copy of an object
  // placed more than once. It is checked before a triangle is handed out,
  // so components that multiply each other cannot blow the model up.
  uint64_t MaxTriangles = uint64_t{1} << 28;
  // Components within components.
  int MaxDepth = 64;
  // Bytes unpacked at a time.
  size_t Chunk = 256u << 10;
  ModelLimits Model;
};

// Receives each placed triangle, in millimetres.
using TriangleSink = std::function<void(const double a[3], const double b[3], const double c[3])>;

// What a package held.
struct PackageStats {
  uint64_t Triangles = 0;  // handed to the sink
  size_t Parts = 0;        // model parts read
  size_t Items = 0;        // build items
};

// Reads a 3MF package: the model part that _rels/.rels names as the start
// part (or 3D/3dmodel.model when no relationship names one), every build
// item of it with its transform, the components of each object with theirs,
// and objects that the production extension's path attribute finds in other
// model parts. Every length is converted to millimetres by the unit of the
// part it stands in. The triangles of all build items together are the
// model. Nothing is written to disk.
//
// Errors name the part and what is wrong: no model part, a build without
// items, an item or component naming an object that does not exist, a
// component cycle, and what ParseModel refuses.
std::pair<PackageStats, Error> ReadPackage(const compress::ZipReader& zip, const TriangleSink& sink,
                                           const PackageLimits& limits = {});

}  // namespace zorv::threemf
