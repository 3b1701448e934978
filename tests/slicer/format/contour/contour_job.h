#pragma once

// A slicing job on a contour file (SLC, SVG) in a fresh folder: small
// frames, white on black, 0.05 mm pixels, 0.1 mm layers, placed on the frame
// the way the command line places a model.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "slicer/format/options.h"
#include "slicer/format/slicer_interface.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/img/load.h"
#include "threed/tri/tris.h"
#include "test_job.h"

namespace zorv::testing {

namespace fs = std::filesystem;

// The lit pixels of a frame: their bounding box and how many there are
// (fractions of anti-aliased edges count in part).
struct Lit {
  int64_t MinX = -1, MinY = -1, MaxX = -1, MaxY = -1;
  double Pixels = 0;
};

struct ContourJob {
  static constexpr double kPixel = 0.05;  // millimetres per pixel
  using ReaderFactory =
      std::function<std::unique_ptr<format::slicerInterface>(renderer::Engine&)>;

  fs::path dir;
  test::Job o;
  std::unique_ptr<renderer::Engine> engine;
  std::unique_ptr<format::slicerInterface> reader;
  std::string type;

  ContourJob(const std::string& fileType, const std::string& bytes, const ReaderFactory& make,
             int64_t size = 200)
      : type(fileType) {
    static std::atomic<int> counter{0};
    dir = fs::path(::testing::TempDir()) /
          ("contour_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir / "frames");
    o.Type = type;
    o.File = (dir / ("model." + type)).string();
    std::ofstream(o.File, std::ios::binary) << bytes;
    o.OutputPath = (dir / "frames").string();
    o.PWidth = o.PHeight = size;
    o.XPixelSize = o.YPixelSize = kPixel;
    o.XRes = o.YRes = kPixel * 1000;
    o.Thickness = 100;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.AntiAlias = true;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    auto [e, err] = renderer::Engine::New(o);
    EXPECT_FALSE(err) << err.message();
    engine = std::move(e);
    reader = make(*engine);
  }
  ~ContourJob() {
    reader.reset();
    engine.reset();
    fs::remove_all(dir);
  }

  // As the slicing job runs a reader: load and sort (nothing, for
  // contours), slice and render, then wait for every worker.
  std::pair<bool, int64_t> Run() {
    if (tri::Tris* store = reader->Parse(0, 0)) store->SortByZ();
    std::string upper = type;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto result = reader->SliceRender(upper);
    balance::WorkerWait();
    balance::WorkerReset();
    return result;
  }

  fs::path Frame(int64_t layer) const { return dir / "frames" / (std::to_string(layer) + ".png"); }

  std::vector<std::string> Frames() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / "frames")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Solid area of a layer from its statistics, in square millimetres.
  double StatArea(int64_t layer) const {
    return o.Area->Layers.at(static_cast<size_t>(layer - 1)).TotalSolidArea;
  }

  Lit LitPixels(int64_t layer) const {
    auto [img, err] = img::LoadPix(Frame(layer).string());
    EXPECT_FALSE(err) << err.message();
    Lit l;
    for (int64_t y = 0; y < img.Height; ++y) {
      for (int64_t x = 0; x < img.Width; ++x) {
        const uint8_t v = img.Pix[static_cast<size_t>((y * img.Width + x) * 4)];
        if (v == 0) continue;
        l.Pixels += v / 255.0;
        if (l.MinX < 0 || x < l.MinX) l.MinX = x;
        if (l.MinY < 0 || y < l.MinY) l.MinY = y;
        l.MaxX = std::max(l.MaxX, x);
        l.MaxY = std::max(l.MaxY, y);
      }
    }
    return l;
  }
};

}  // namespace zorv::testing
