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
  // Placement of the mesh before slicing: one scale factor for all axes or
  // three (X, Y, Z), and turns in degrees about X, Y and Z, in that order.
  std::vector<double> Scale;
  double RotateX = 0, RotateY = 0, RotateZ = 0;
  // The model's bounds. A job built from the plate shares this record, so
  // the job's measurements show on the plate.
  std::shared_ptr<boundary::Boundaries> Boundary = std::make_shared<boundary::Boundaries>();
};

}  // namespace zorv::plate
