#pragma once

#include <cstdint>

#include "base/error.h"
#include "slicer/records/records.h"
#include "zorvslicer/command_line.h"
#include "zorvslicer/progress.h"

namespace zorv::zorvslicer {

// What the printer and the resin profile say about the print itself, beyond
// the frames: how long each layer is lit and how the plate moves between
// layers, and what the resin costs. Only keys a record gave count.
struct PrintSettings {
  bool Timed = false;  // ExposureTime was given: the print time can be told
  double Exposure_s = 0, BottomExposure_s = 0;
  int64_t BottomLayers = 0;
  double LiftHeight_mm = 0;
  double LiftSpeed_mm_min = 0, RetractSpeed_mm_min = 0;
  double LightOffDelay_s = 0;
  bool Priced = false;  // ResinPricePerLiter was given
  double PricePerLiter = 0;
};

// The print settings of the records. A value that is not a finite number of
// 0 or more, a speed of 0 for a lift that is given, a lift without the
// speeds to time it, or a bottom exposure without the exposure is refused,
// naming the file and the key.
Error PrintSettingsFrom(const records::Records& r, const CliOptions& cli, PrintSettings& out);

// The estimate of a print of `layers` layers that cures volume_ml of resin;
// negative where the settings do not tell.
struct PrintEstimate {
  double Seconds = -1;
  double ResinCost = -1;
};

// Each layer is lit for its exposure (the bottom exposure for the first
// BottomLayers layers), then the plate lifts and comes back (height over
// each speed, in minutes) and waits the light-off delay.
PrintEstimate EstimatePrint(const PrintSettings& s, int64_t layers, double volume_ml);

// The summary's print time and resin cost, from its layers and volume.
void AddEstimate(JobSummary& summary, const PrintSettings& s);

}  // namespace zorv::zorvslicer
