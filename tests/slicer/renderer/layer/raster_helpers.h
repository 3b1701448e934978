#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slicer/format/options.h"
#include "log_capture.h"
#include "test_job.h"
#include "slicer/renderer/img/image.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::layer::testing {

inline constexpr format::RGBA kWhite{255, 255, 255, 255};
inline constexpr format::RGBA kBlack{0, 0, 0, 255};

// A job record for small frames: white on black, anti-aliased, 0.05 mm pixels,
// no offsets, an area table of `layers` entries.
std::unique_ptr<test::Job> SmallJob(int64_t width, int64_t height, int64_t layers = 10);

// One frame handed to the saver.
struct SavedFrame {
  std::string path;
  std::string prefix;
  img::RGBAImage image;
};

// A drawer whose frames are kept in memory instead of written.
struct CapturingDrawer {
  CapturingDrawer(format::JobState& job, int64_t layer);
  LayerDrawer drawer;
  std::shared_ptr<std::vector<SavedFrame>> frames = std::make_shared<std::vector<SavedFrame>>();
};

// Adds a closed contour given as "x,y x,y ..." in pixels.
void AddContour(LayerDrawer& d, std::string_view path, bool filled);
// Adds an axis-aligned rectangle in pixels.
void AddRect(LayerDrawer& d, float x0, float y0, float x1, float y1, bool filled);

format::RGBA PixelOf(const img::RGBAImage& frame, int64_t x, int64_t y);
// Sum of the R values of the frame over 255: the covered area in pixels for a
// white-on-black frame.
double CoveredArea(const img::RGBAImage& frame);

// Writes the frame as a PNG file into the test's temporary folder and returns
// its path, for a person to look at when a test fails.
std::string Keep(const img::RGBAImage& frame, const std::string& name);

using test::LogCapture;

}  // namespace zorv::layer::testing
