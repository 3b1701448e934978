#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "slicer/format/options.h"
#include "zorvslicer/progress.h"

namespace zorv::zorvslicer {

// What the page says beyond the job record.
struct PageFacts {
  std::string Input;       // the file the job read
  bool Failed = false;     // the run ends with an error; the page says so
  std::string Outcome;     // a line on the outcome of a failed run; may be empty
  JobSummary Summary;      // with the print estimate when the records gave one
  std::string PreviewPng;  // the 3D preview picture; empty when none was made
};

// The layer viewer: one self-contained HTML page (nothing loaded from
// elsewhere) with the job's summary and preview, a plot of each layer's cured
// area against its height that marks overhang and faulty layers (and the
// layer thicknesses when they vary), and a browser of the layers' thumbnails
// (o.Area->Thumbs, cropped to the rectangle every layer's part lies in).
std::string LayerPage(const format::Options& o, const PageFacts& facts);

// Writes the page through a temporary name, flushed before it is renamed.
Error WriteLayerPage(const std::string& path, const format::Options& o, const PageFacts& facts);

}  // namespace zorv::zorvslicer
