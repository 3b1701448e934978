#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/configuration.h"
#include "plate/plate.h"
#include "profile/profile.h"
#include "slicer/format/options.h"

namespace zorv::slicer {

// The colour a printer wants for a given fill colour (some screens need the
// colour adjusted); called once per built job.
using ColorFunc = std::function<format::RGBA(const machine::Configuration&, format::RGBA)>;

// The fill colour as it is.
format::RGBA SameColor(const machine::Configuration&, format::RGBA c);

// Builds a job from the host's printer, resin profile and plate records.
// folder is the job's output folder (and where a mask is looked for);
// startLayer the first layer to render. The job shares the plate's bounds
// record. Missing resolutions fall back to 100 micrometres (logged).
std::unique_ptr<format::Options> Options(const machine::Configuration& conf,
                                         const std::string& folder, int64_t startLayer,
                                         const ColorFunc& color, const profile::Struct& prof,
                                         const plate::PlateStruct& plate);

// Pixel and layer resolution in micrometres. The plate's own values win;
// otherwise the profile's, else the printer's, shrunk by the profile's
// percentages.
struct Resolution {
  double X = 0, Y = 0, Z = 0;
  bool DefaultXY = false, DefaultZ = false;  // nothing set: 100 was taken
  bool YFromX = false;                       // X set but not Y: Y took X
};
Resolution calcRes(const machine::Configuration& conf, const profile::Struct& prof,
                   const plate::PlateStruct& plate);
// The same values without a word in the log, for checking records first.
Resolution ResolveRes(const machine::Configuration& conf, const profile::Struct& prof,
                      const plate::PlateStruct& plate);

// The job's mask: none (empty) when masks are ignored or the effect is
// exactly 100 percent, else the mask found for the folder.
format::LightMask maskData(const std::string& folder, uint8_t ignore, float effect);

}  // namespace zorv::slicer
