/*
 * Builds small test jobs and a LayerDrawer whose saver stores frames in memory instead of writing
 * them, plus helpers that feed it contours and read the frames back. SmallJob makes the job, and
 * CapturingDrawer wraps a drawer for one layer of it. Shapes go in through AddContour or AddRect,
 * then a render call hands each frame to the replaced SaveFrame, which appends it to the shared
 * `frames` vector. PixelOf and CoveredArea read those RGBA copies, and Keep writes one out as a
 * PNG file.
 */
#include "slicer/renderer/layer/raster_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "mlog/log.h"
#include "slicer/renderer/img/save.h"

namespace zorv::layer::testing {

std::unique_ptr<test::Job> SmallJob(int64_t width, int64_t height, int64_t layers) {
  auto o = std::make_unique<test::Job>();
  o->PWidth = width;
  o->PHeight = height;
  o->XPixelSize = 0.05;
  o->YPixelSize = 0.05;
  o->FillColor = kWhite;
  o->BlankColor = kBlack;
  o->AntiAlias = true;
  o->OutputPath = "frames";
  o->Area = std::make_shared<area::AreaStruct>();
  o->Area->Layers.resize(static_cast<size_t>(layers));
  return o;
}

CapturingDrawer::CapturingDrawer(format::JobState& job, int64_t layer)
    : drawer(job, layer) {
  // The lambda holds its own copy of the shared pointer, so it appends to the same vector the test
  // reads through `frames`.
  auto frames_ = frames;
  drawer.SaveFrame = [frames_](const std::string& path, img::RGBAView frame,
                               const std::string& prefix) {
    // Kept as RGBA whatever the frame's layout, as its PNG file reads back.
    img::RGBAImage copy;
    // One byte a pixel is grey: each byte g becomes {g, g, g, 255}, so 128 turns into {128, 128,
    // 128, 255} and grey and RGBA frames compare alike.
    if (frame.BytesPerPixel == 1) {
      copy.Pix.reserve(frame.Pix.size() * 4);
      for (const uint8_t g : frame.Pix) copy.Pix.insert(copy.Pix.end(), {g, g, g, 255});
    } else {
      copy.Pix.assign(frame.Pix.begin(), frame.Pix.end());
    }
    copy.Width = frame.Width;
    copy.Height = frame.Height;
    frames_->push_back({path, prefix, std::move(copy)});
    // Reports the size of the frame as handed over, not of the copy: a 40x30 grey frame reports
    // 1200, not 4800.
    return std::pair<int64_t, Error>{static_cast<int64_t>(frame.Pix.size()), Error()};
  };
}

void AddContour(LayerDrawer& d, std::string_view path, bool filled) {
  std::istringstream in{std::string(path)};
  std::string pair;
  while (in >> pair) {
    const size_t comma = pair.find(',');
    // Each token is split at its first comma, so "3,4.5" adds the point (3, 4.5).
    d.AddPoint(std::stof(pair.substr(0, comma)), std::stof(pair.substr(comma + 1)));
  }
  d.CloseArea(filled);
}

void AddRect(LayerDrawer& d, float x0, float y0, float x1, float y1, bool filled) {
  // The corners go round in order, (x0,y0), (x1,y0), (x1,y1), (x0,y1).
  d.AddPoint(x0, y0);
  d.AddPoint(x1, y0);
  d.AddPoint(x1, y1);
  d.AddPoint(x0, y1);
  d.CloseArea(filled);
}

format::RGBA PixelOf(const img::RGBAImage& frame, int64_t x, int64_t y) {
  // Row-major with 4 bytes a pixel: in a 40-wide frame, (2, 1) starts at (40 + 2) * 4 = 168.
  const size_t i = static_cast<size_t>((y * frame.Width + x) * 4);
  return {frame.Pix[i], frame.Pix[i + 1], frame.Pix[i + 2], frame.Pix[i + 3]};
}

double CoveredArea(const img::RGBAImage& frame) {
  uint64_t sum = 0;
  // Only R, every fourth byte, is summed; G, B and A are ignored.
  for (size_t i = 0; i < frame.Pix.size(); i += 4) sum += frame.Pix[i];
  return static_cast<double>(sum) / 255.0;
}

std::string Keep(const img::RGBAImage& frame, const std::string& name) {
  const std::string path = ::testing::TempDir() + name;
  auto [size, err] = img::SaveToPngFile(path, frame.View());
  // On failure the message takes the place of the path, so the failing test's output still reads.
  if (err) return "(frame not kept: " + err.message() + ")";
  return img::WithPngExtension(path);
}

}  // namespace zorv::layer::testing
