#include "slicer/boundary/boundaries.h"

namespace zorv::boundary {

void Boundaries::Update(float x, float y, float z) {
  // Both tests are made on purpose: on an empty box the first point is below
  // every minimum and above every maximum at once.
  if (x < Xmin) Xmin = x;
  if (x > Xmax) Xmax = x;
  if (y < Ymin) Ymin = y;
  if (y > Ymax) Ymax = y;
  if (z < Zmin) Zmin = z;
  if (z > Zmax) Zmax = z;
}

namespace {

// The box size in pixels. The differences are taken in single precision, as
// the bounds are stored, and only the divisions are widened.
double WidthPx(const Boundaries& b, double xPixelSize) {
  return static_cast<double>(b.Xmax - b.Xmin) / xPixelSize;
}
double HeightPx(const Boundaries& b, double yPixelSize) {
  return static_cast<double>(b.Ymax - b.Ymin) / yPixelSize;
}

}  // namespace

std::pair<float, float> Boundaries::OffsetCalc(uint8_t autoCenter, double xPixelSize,
                                               double yPixelSize, int64_t pHeight, int64_t pWidth,
                                               uint8_t imageRotate) const {
  if (autoCenter == 2) return {0.0f, 0.0f};
  if (autoCenter == 1) {
    return {static_cast<float>(pWidth / 2), static_cast<float>(-(pHeight / 2))};
  }
  const double w = WidthPx(*this, xPixelSize);
  const double h = HeightPx(*this, yPixelSize);
  const double pw = static_cast<double>(pWidth);
  const double ph = static_cast<double>(pHeight);
  if (imageRotate != 0) {
    // The drawer turns every vertex (x, y) into (-y, x): model x becomes the
    // row and model y (growing downwards here) the negated column. The box
    // is centred against the other frame side; each coordinate keeps the
    // pixel size it is drawn with.
    return {static_cast<float>((ph - w) * 0.5 - static_cast<double>(Xmin) / xPixelSize),
            static_cast<float>(-((pw - h) * 0.5 + static_cast<double>(Ymax) / yPixelSize))};
  }
  return {static_cast<float>((pw - w) * 0.5 - static_cast<double>(Xmin) / xPixelSize),
          static_cast<float>((ph - h) * 0.5 - static_cast<double>(Ymin) / yPixelSize)};
}

std::pair<float, float> Boundaries::OffsetCalc3D(uint8_t autoCenter, double xPixelSize,
                                                 double yPixelSize, int64_t pHeight,
                                                 int64_t pWidth, uint8_t imageRotate) const {
  const float ph32 = static_cast<float>(pHeight);
  if (autoCenter == 2) return {0.0f, ph32};
  const double pw = static_cast<double>(pWidth);
  const double ph = static_cast<double>(pHeight);
  if (autoCenter == 1) return {static_cast<float>(pw * 0.5), static_cast<float>(ph - ph * 0.5)};
  const double w = WidthPx(*this, xPixelSize);
  const double h = HeightPx(*this, yPixelSize);
  // Model y grows upwards while rows grow downwards, so the offset is the
  // frame side minus the centred position. The centred position is narrowed
  // to single precision before that subtraction, which is then made in single
  // precision too.
  if (imageRotate != 0) {
    // The drawer turns every vertex (x, y) into (-y, x): model x becomes the
    // row, and the negated row of model y the column, so the column of Ymin
    // is Ymin / yPixelSize - yOffset; that puts the box in the middle.
    const float inner = static_cast<float>((pw - h) * 0.5 - static_cast<double>(Ymin) / yPixelSize);
    return {static_cast<float>((ph - w) * 0.5 - static_cast<double>(Xmin) / xPixelSize), -inner};
  }
  const float inner = static_cast<float>((ph - h) * 0.5 - static_cast<double>(Ymin) / yPixelSize);
  return {static_cast<float>((pw - w) * 0.5 - static_cast<double>(Xmin) / xPixelSize),
          ph32 - inner};
}

}  // namespace zorv::boundary
