#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slicer/boundary/boundaries.h"

namespace zorv::plate {

// One uploaded model with its per-plate settings, as the host application
// keeps it. Only the fields a job is built from are kept.
struct PlateStruct {
  int64_t PlateID = 0;
  uint8_t AutoCenter = 0;
  uint8_t ImageRotate = 0;  // 0: take the profile's rotation; n > 0: rotation n - 1
  float MaskEffect = 0;     // percent; 100 switches the mask off
  double XRes = 0, YRes = 0, ZRes = 0;  // micrometres; 0 means "not set on the plate"
  std::string MultiThickness;
  std::vector<double> CureTimes;  // one entry per copy of the model
  std::vector<float> DynamicThickness;
  float Offset = 0;
  int64_t LayersCount = 0;
  // The model's bounds. A job built from the plate shares this record, so
  // the job's measurements show on the plate.
  std::shared_ptr<boundary::Boundaries> Boundary = std::make_shared<boundary::Boundaries>();
};

}  // namespace zorv::plate
