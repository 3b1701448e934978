#include "slicer/format/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "slicer/format/options.h"

namespace zorv::format {
namespace {

// A job on a frame of pw x ph pixels of 0.1 mm holding a model box
// x0..x1, y0..y1 (mm) somewhere off the origin, centred as the job centres
// meshes (yUp) or SVG contours.
std::unique_ptr<Options> Job(int64_t pw, int64_t ph, float x0, float y0, float x1, float y1,
                             uint8_t rotate, uint8_t mirror, bool yUp) {
  auto job = std::make_unique<Options>();
  Options& o = *job;
  o.File = "part.stl";
  o.XPixelSize = o.YPixelSize = 0.1;
  o.PWidth = pw;
  o.PHeight = ph;
  o.ImageRotate = rotate;
  o.ImageMirror = mirror;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  o.Boundary->Update(x0, y0, 0);
  o.Boundary->Update(x1, y1, 1);
  std::tie(o.XOffset, o.YOffset) =
      yUp ? o.Boundary->OffsetCalc3D(0, 0.1, 0.1, ph, pw, rotate)
          : o.Boundary->OffsetCalc(0, 0.1, 0.1, ph, pw, rotate);
  return job;
}

TEST(Placement, ACentredPartIsInTheMiddleWhateverTheTurnAndMirror) {
  for (const bool yUp : {true, false}) {
    for (uint8_t rotate = 0; rotate < 3; ++rotate) {
      for (uint8_t mirror = 0; mirror < 4; ++mirror) {
        SCOPED_TRACE(testing::Message() << "yUp " << yUp << " rotate " << int(rotate)
                                        << " mirror " << int(mirror));
        // 28 x 10 mm at x 30..58, y 10..20: 280 x 100 pixels.
        const auto job = Job(640, 480, 30, 10, 58, 20, rotate, mirror, yUp);
        const Options& o = *job;
        const PlacedBox b = PlacedBoxOf(o, yUp);
        const bool turned = rotate != 0;
        EXPECT_NEAR(b.X1_px - b.X0_px, turned ? 100 : 280, 1e-3);
        EXPECT_NEAR(b.Y1_px - b.Y0_px, turned ? 280 : 100, 1e-3);
        EXPECT_NEAR((b.X0_px + b.X1_px) / 2, 320, 1e-3);
        EXPECT_NEAR((b.Y0_px + b.Y1_px) / 2, 240, 1e-3);
        EXPECT_FALSE(CheckFit(o, yUp));
      }
    }
  }
}

TEST(Placement, APartThatDoesNotFitIsRefusedNamingSizesAndSides) {
  struct Case {
    const char* name;
    int64_t pw, ph;
    float x1, y1;  // the box runs from 0, 0
    uint8_t rotate;
    const char* says;  // empty: it fits
  } cases[] = {
      {"exactly the frame", 400, 300, 40, 30, 0, ""},
      {"one pixel too wide", 400, 300, 40.1f, 30, 0,
       "the part is 40.10 \u00d7 30.00 mm, the screen 40.00 \u00d7 30.00 mm (400 \u00d7 300 pixels); "
       "it reaches past the left and right edges"},
      {"one pixel too deep", 400, 300, 40, 30.1f, 0, "top and bottom edges"},
      {"wide part fits once turned", 300, 400, 40, 30, 1, ""},
      {"turned part too tall", 400, 300, 40, 30, 1,
       "the part is 40.00 \u00d7 30.00 mm turned a quarter, the screen 40.00 \u00d7 30.00 mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = Job(c.pw, c.ph, 5, 5, 5 + c.x1, 5 + c.y1, c.rotate, 0, true);
    const Options& o = *job;
    const Error err = CheckFit(o);
    if (std::string(c.says).empty()) {
      EXPECT_FALSE(err) << err.message();
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("part.stl does not fit on the screen: ", 0), 0u) << err.message();
    EXPECT_NE(err.message().find(c.says), std::string::npos) << err.message();
  }
}

TEST(Placement, AnUncentredPartNamesTheSideItLeavesBy) {
  // Centring off keeps the model's own coordinates: a model left of the
  // origin reaches past the left edge only.
  const auto job = Job(400, 300, -3, 1, 10, 5, 0, 0, true);
  Options& o = *job;
  std::tie(o.XOffset, o.YOffset) = o.Boundary->OffsetCalc3D(2, 0.1, 0.1, 300, 400, 0);
  o.AutoCenter = 2;
  const Error err = CheckFit(o);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("it reaches past the left edge (centring is off"), std::string::npos)
      << err.message();
}

}  // namespace
}  // namespace zorv::format
