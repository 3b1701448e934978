// Contour files through the whole slicing job, with the job's own reader
// table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "slicer/format/slc/slc_bytes.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/slice_struct.h"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// One run of the job: reader type, file bytes, and the expected success and layer count.
struct Case {
  const char* type;
  std::string bytes;
  bool ok;
  int64_t layers;
};

TEST(ContourJob, TheJobReadsSlcAndSvgAndFailsOnFilesWithoutContours) {
  const std::string svg =
      "<svg><g><polygon points='0,0 2,0 2,2' style='fill: white'/></g>"
      "<g><polygon points='0,0 2,0 2,2' style='fill: white'/></g></svg>";
  const std::string slc = testing::SlcFile({{0.05f, {testing::SlcSquare(0, 0, 2, 2)}},
                                            {0.15f, {testing::SlcSquare(0, 0, 2, 2)}},
                                            {0.25f, {testing::SlcSquare(0, 0, 2, 2)}}});
  // Two SVG groups give 2 layers and three SLC layers give 3. An SVG with no polygons and an SLC
  // with no layers must fail with 0 layers.
  const Case cases[] = {
      {"svg", svg, true, 2},
      {"slc", slc, true, 3},
      {"svg", "<svg width='10mm' height='10mm'></svg>", false, 0},
      {"slc", testing::SlcFile({}), false, 0},
  };
  for (const Case& c : cases) {
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("contour_job_" + std::to_string(::getpid()) + "_" + c.type);
    // Both SVG cases map to the same directory (pid plus type), so it is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "frames");
    format::Options o;
    o.Type = c.type;
    o.File = (dir / (std::string("model.") + c.type)).string();
    std::ofstream(o.File, std::ios::binary) << c.bytes;
    o.OutputPath = (dir / "frames").string();
    o.PWidth = o.PHeight = 100;
    o.XPixelSize = o.YPixelSize = 0.05;
    o.XRes = o.YRes = 50;
    o.Thickness = 100;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.PreviewGenerate = true;
    test::LogCapture log;
    slicer::SliceStruct job;
    // The job picks its reader from o.Type and returns success and the layer count.
    const auto [ok, layers] = job.LocalProcessing(o);
    EXPECT_EQ(ok, c.ok) << c.type << log.All();
    EXPECT_EQ(layers, c.layers) << c.type;
    // A failed run also marks the options as corrupted.
    EXPECT_EQ(o.Corrupted, !c.ok) << c.type;
    // No throttled work may be left pending once the job returns, pass or fail.
    EXPECT_EQ(balance::Global().Pending(), 0);
    size_t frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "frames")) frames += e.path().extension() == ".png";
    // Each layer writes one PNG, so a failed run leaves the folder empty.
    EXPECT_EQ(frames, static_cast<size_t>(c.layers)) << c.type;
    if (!c.ok) {
      // The error names the file and is logged under SVG or SLC according to the type.
      EXPECT_TRUE(log.Has(c.type == std::string("svg") ? "SVG" : "SLC", "Error", o.File)) << log.All();
    }
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace zorv
