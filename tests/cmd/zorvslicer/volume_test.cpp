// The resin volume the summary names is what the frames cure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/renderer/img/load.h"
#include "slicer/format/slc/slc_bytes.h"
#include "slicer/slice/shapes.h"

namespace zorv::zorvslicer::testing {
namespace {

// Sum over the frames "N.png" of an archive (not second exposures, not the
// copies' own frames) of each pixel's red value / 255, in pixels.
double LitPixels(const ScratchDir& dir, const std::string& archive) {
  double lit = 0;
  // regex_match must cover the whole name, so "1-1.png" and "3d.png" are not counted.
  const std::regex frame("[0-9]+\\.png");
  for (const auto& [name, data] : ArchiveMembers(archive)) {
    if (!std::regex_match(name, frame)) continue;
    WriteFile(dir / "f.png", data);
    auto [image, e] = img::LoadPix(dir / "f.png");
    EXPECT_FALSE(e) << name;
    // A grey edge pixel counts as part of a pixel, so 255 counts 1 and 51 counts 0.2.
    for (size_t p = 0; p < image.Pix.size(); p += 4) lit += image.Pix[p] / 255.0;
  }
  return lit;
}

double SummaryMl(const std::string& err) {
  std::smatch m;
  // This takes the number between ", " and " ml, " in the summary line.
  const std::regex ml(", ([0-9.]+) ml, ");
  EXPECT_TRUE(std::regex_search(err, m, ml)) << err;
  // -1 when there is no match, so the near-check after it also fails.
  return m.empty() ? -1 : std::atof(m[1].str().c_str());
}

TEST(Volume, TheSummaryNamesWhatTheFramesCure) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* profile;
    const char* plate;
  } cases[] = {
      {"plain", {}, nullptr, nullptr},
      {"hollowed", {"-ht", "2", "-ho", "8", "-hc", "3", "-hb", "3"}, nullptr, nullptr},
      {"honeycomb", {"-ht", "1", "-hg", "30", "-hw", "3", "-ho", "5", "-hc", "2", "-hb", "2"},
       nullptr, nullptr},
      {"dimmed", {"-d", "2", "-a", "40", "-l", "5"}, nullptr, nullptr},
      {"second exposure", {}, R"({"ElephantMidExposure": 1, "SupportLayerNumber": 4})", nullptr},
      {"three copies", {}, R"({"MultiCureGap": 1})", R"({"CureTimes": [1, 1, 1]})"},
  };
  ScratchDir model;
  // 12 x 8 x 20 mm with a 4 x 4 mm shaft through it: 1.6 ml.
  zorv::testing::WriteBinarySTL(
      zorv::testing::PiercedPrism(zorv::testing::Square(-6, -4, 6, 4),
                                  zorv::testing::Square(-2, -2, 2, 2), 0, 20),
      model / "part.stl");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args{"-f", model / "part.stl", "-w", "400", "-e", "300", "-r", "100",
                                  "-t", "0.2", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.profile) {
      WriteFile(dir / "profile.json", c.profile);
      args.insert(args.end(), {"--profile", "profile.json"});
    }
    if (c.plate) {
      WriteFile(dir / "plate.json", c.plate);
      args.insert(args.end(), {"--plate", "plate.json"});
    }
    const RunResult r = RunBinary(dir.Path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each lit pixel is 0.1 x 0.1 mm and 0.2 mm high.
    const double frames_ml = LitPixels(dir, dir / "out.zip") * 0.01 * 0.2 / 1000;
    // The lower bound stops an empty archive from passing the comparison.
    ASSERT_GT(frames_ml, 0.3);
    // The tolerance is 1% plus 0.005 ml; at 1.6 ml that allows ±0.021 ml.
    EXPECT_NEAR(SummaryMl(r.err), frames_ml, frames_ml * 0.01 + 0.005);
  }
}

TEST(Volume, APackageExportNamesItsContoursVolume) {
  ScratchDir dir;
  zorv::testing::WriteBinarySTL(zorv::testing::Box(0, 0, 0, 10, 10, 10), dir / "cube.stl");
  const RunResult r = RunBinary(
      dir.Path(), {"-f", "cube.stl", "-w", "400", "-e", "300", "-r", "100", "-ex", "1", "-o", "cube.zslice"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A 10 mm cube is 1000 mm³, which is 1 ml. This package export writes no frames, so the check is
  // on the summary alone.
  EXPECT_NEAR(SummaryMl(r.err), 1.0, 0.011);
}

TEST(Volume, SlcLayersCureToTheirOwnSpacing) {
  // Ten 10 x 10 mm layers 0.5 mm apart: 5 x 10 x 10 mm whatever -t says.
  std::vector<zorv::testing::SlcLayer> layers;
  for (int i = 0; i < 10; ++i) {
    // Layer i sits at 0.5 × (i + 1) mm, from 0.5 up to 5.0.
    layers.push_back({0.5f * static_cast<float>(i + 1), {zorv::testing::SlcSquare(0, 0, 10, 10)}});
  }
  ScratchDir dir;
  WriteFile(dir / "part.slc", zorv::testing::SlcFile(layers));
  const RunResult r =
      RunBinary(dir.Path(), {"-f", "part.slc", "-w", "400", "-e", "300", "-r", "100", "-t", "0.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Ten layers 0.5 mm apart make 10 × 10 × 5 = 500 mm³, or 0.5 ml. Using -t 0.1 for the spacing
  // would give only 0.1 ml.
  EXPECT_NEAR(SummaryMl(r.err), 0.5, 0.006);
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
