#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "compress/zip_reader.h"
#include "slicer/format/options.h"

namespace zorv::zslice {

// How much of a package a reading job takes in; each bound follows from what
// the job needs, whatever the package claims.
struct Limits {
  // A layer member: no more bytes than the frame it is drawn into (4 bytes
  // a pixel), and at least 1 MiB for small frames. A record larger than its
  // frame would carry more detail than the frame can show.
  uint64_t LayerBytes = 0;
  uint64_t PreviewBytes = 0;  // "3d.png": as a layer
  // "options.json" besides the layers: a mask of the frame's size in base64,
  // a line of statistics per layer, and room for the rest.
  uint64_t OptionsBaseBytes = 0;
  uint64_t OptionsBytesPerLayer = 0;
};
Limits LimitsFor(const format::Options& job);

// What the package's "options.json" tells a reading job.
struct PackageOptions {
  bool Present = false;
  std::vector<float> DynamicThickness;  // the heights of the package's layers, empty when uniform
  int64_t PWidth = 0, PHeight = 0;      // the frame the package was made for; 0 when unknown
};

// A sliced package opened for reading: a ZIP archive with one contour record
// per layer ("1", "2", ...), "3d.png" and "options.json". Members are read
// straight into memory, one at a time; nothing is extracted to disk.
//
// Open checks every member's name first: a name that leads out of a folder
// ("../x", "/x", "a/b", "a\b") is refused, as are layer-like names that are
// not a layer number ("0", "007"), a name that appears twice, and a layer
// member larger than the limit. The layers run from the lowest layer member
// to the highest without a gap; a missing member in between is refused
// rather than losing the layers above it. Other names are ignored.
class Package {
 public:
  static std::pair<Package, Error> Open(const std::string& path, const Limits& limits);

  // Lowest and highest layer number; a package without layers has
  // FirstLayer() > LastLayer().
  int64_t FirstLayer() const { return first_; }
  int64_t LastLayer() const { return first_ + static_cast<int64_t>(layers_.size()) - 1; }

  // The record bytes of layer n (FirstLayer() <= n <= LastLayer()).
  std::pair<std::string, Error> ReadLayer(int64_t n) const;
  // The preview picture's bytes; nullopt when the package has none.
  std::pair<std::optional<std::string>, Error> ReadPreview() const;
  // The parts of "options.json" a reading job uses; Present is false when
  // the package has none. Values of the wrong type are refused.
  std::pair<PackageOptions, Error> ReadOptions() const;

 private:
  compress::ZipReader zip_;
  Limits limits_;
  int64_t first_ = 1;
  std::vector<uint64_t> layers_;  // member index of layer first_ + i
  std::optional<uint64_t> preview_, options_;
};

}  // namespace zorv::zslice
