#pragma once

// Checks and reports around variable layer heights (multi-thickness and
// adaptive), for the command line and the engine alike.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "slicer/format/options.h"

namespace zorv::renderer {

// The most layers a variable-height schedule may have: the same limit as
// for uniform layers.
inline constexpr int64_t kMaxScheduledLayers = format::kMaxLayers;

// Name of the file that carries a job's layer heights beside its frames.
inline constexpr const char* kDynamicThicknessFile = "dynamicthickness.json";

// Checks that need only the job record, so a job can be refused before it
// starts: with adaptive slicing on, AdaptSlicingMin and AdaptSlicingMax must
// be finite and not negative, and SupportLayerNumber at most
// kMaxScheduledLayers. The error names the field.
Error ValidateLayerHeights(const format::Options& o);

// The checks that need the model's bounds (Boundary measured), besides those
// above: a multi-thickness text must reach the model's top (within one of
// its layers) with thicknesses that advance a single-precision height, and
// adaptive slicing's thinnest layer must fit the model's height. These are
// the refusals the engine makes when it prepares the heights. The error
// names the field.
Error ValidateLayerHeightsForModel(const format::Options& o);

// The thinnest and the thickest layer of a job whose heights are final (after
// the engine ran), in micrometres: the uniform thickness, or the steps of
// DynamicThickness, rounded to a thousandth of a micrometre.
struct LayerThicknessRange {
  double Min_um = 0, Max_um = 0;
};
LayerThicknessRange LayerThicknessRangeOf(const format::Options& o);

// Writes {"DynamicThickness": [...]} as folder + "/dynamicthickness.json",
// through a temporary name. Failures are logged under "JSON" and returned.
Error SaveDynamicThickness(const std::vector<float>& heights, const std::string& folder);

}  // namespace zorv::renderer
