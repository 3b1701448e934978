#pragma once

#include <cstdint>
#include <limits>
#include <utility>

namespace zorv::boundary {

// The model's bounding box in millimetres. An empty box has every minimum at
// the largest float and every maximum at its negative, so the first point
// sets all six bounds.
struct Boundaries {
  static constexpr float kEmptyMin = std::numeric_limits<float>::max();
  static constexpr float kEmptyMax = -std::numeric_limits<float>::max();

  float Xmin = kEmptyMin;
  float Xmax = kEmptyMax;
  float Ymin = kEmptyMin;
  float Ymax = kEmptyMax;
  float Zmin = kEmptyMin;
  float Zmax = kEmptyMax;

  // Widens the box to hold the point; each axis on its own.
  void Update(float x, float y, float z);

  // Pixel offsets (x, y) that place the box on a frame whose vertical axis
  // points down (SVG input). autoCenter: 2 fixed, 1 frame centre, other
  // values centre the box.
  std::pair<float, float> OffsetCalc(uint8_t autoCenter, double xPixelSize, double yPixelSize,
                                     int64_t pHeight, int64_t pWidth, uint8_t imageRotate) const;

  // The same for meshes, whose vertical axis points up.
  std::pair<float, float> OffsetCalc3D(uint8_t autoCenter, double xPixelSize, double yPixelSize,
                                       int64_t pHeight, int64_t pWidth,
                                       uint8_t imageRotate) const;
};

}  // namespace zorv::boundary
