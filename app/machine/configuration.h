#pragma once

#include <cstdint>

namespace zorv::machine {

// The printer as the host application describes it. Only the fields a job
// is built from are kept; a default record is the "no printer set up yet"
// state, which the job builder turns into its fallbacks.
struct Configuration {
  int64_t ProjectorWidth = 0, ProjectorHeight = 0;  // frame size in pixels
  uint8_t ImageMirror = 0;
  double BarrelFactor = 0;
  int64_t BarrelX = 0, BarrelY = 0;
  double XYRes = 0, YRes = 0;  // micrometres per pixel; a zero YRes means "same as XYRes"
  uint8_t PreviewGenerate = 0;  // 0 means "do generate"
  int64_t PreviewWidth = 0, PreviewHeight = 0;
  // The moves between two exposures, for the print-time estimate: the plate
  // lifts LiftHeight_mm at LiftSpeed and comes back at RetractSpeed (mm/min),
  // then waits LightOffDelay seconds before the next exposure.
  double LiftHeight = 0, LiftSpeed = 0, RetractSpeed = 0, LightOffDelay = 0;
};

}  // namespace zorv::machine
