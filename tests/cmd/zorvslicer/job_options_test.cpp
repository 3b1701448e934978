/*
 * Tests the helpers that turn command-line values into job fields: TypeFromPath picks a mesh type
 * from the file name, ExportTypeFrom and DimAmountFrom turn doubles into bytes, and FillOptions
 * copies a parsed CliOptions into a format::Options. The FillOptions cases pin both the defaults a
 * job gets from a bare "-f" and the field each option lands in, including the unit and type
 * changes along the way.
 */
#include "zorvslicer/job_options.h"

#include <gtest/gtest.h>

namespace zorv::zorvslicer {
namespace {

TEST(TypeFromPath, ExactLowerCaseExtensionsOnly) {
  struct Case {
    const char* file;
    const char* type;
  };
  // Only the text after the last dot of the last path part counts, and only when it is exactly
  // stl, obj, slc or svg in lower case. So "part.stl.gz" gives "" because its extension is gz,
  // "dir.stl/model" gives "" because the dot is in a folder name, and ".stl" still gives "stl".
  const Case cases[] = {
      {"part.stl", "stl"},       {"part.obj", "obj"},        {"part.slc", "slc"},
      {"part.svg", "svg"},       {"dir/part.v2.stl", "stl"}, {"MODEL.STL", ""},
      {"part.Stl", ""},          {"model", ""},              {"dir.b/model", ""},
      {"dir.stl/model", ""},     {"part.stl.gz", ""},        {"part.", ""},
      {"./rel/part.svg", "svg"}, {".stl", "stl"},            {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(TypeFromPath(k.file), k.type) << k.file;
}

TEST(ExportTypeFrom, WholeNumbersOnly) {
  struct Case {
    double value;
    uint8_t type;
  };
  // Only whole numbers count, kept to their low 8 bits: 257 gives 1, 256 gives 0 and -1 gives 255.
  // The values 1.5, 0.999, 1e300, infinity and NaN all give 0.
  const Case cases[] = {{0, 0},   {1, 1},   {1.0, 1},    {1.5, 0},   {0.999, 0}, {2, 2},
                        {256, 0}, {257, 1}, {-1, 255},   {1e300, 0}, {-0.0, 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& k : cases) EXPECT_EQ(ExportTypeFrom(k.value), k.type) << k.value;
}

TEST(DimAmountFrom, PercentToGreyLevel) {
  struct Case {
    double percent;
    uint8_t level;
  };
  // The expected levels fit 255 − 2.55 × percent, truncated toward zero and kept to the low 8
  // bits. For example, 50 gives 127.5 → 127, 10 gives 229.5 → 229, and -10 gives 280.5 → 280 → 24;
  // 1e300 gives 0.
  const Case cases[] = {{0, 255},  {50, 127},  {100, 0}, {10, 229}, {33.3, 170},
                        {-10, 24}, {1e300, 0},
                        // 2.55 * 200 is just below 510 in binary: -254.99... -> -254.
                        {200, 2}};
  for (const Case& k : cases) EXPECT_EQ(DimAmountFrom(k.percent), k.level) << k.percent;
}

TEST(FillOptions, DefaultsOfACommandLineJob) {
  CliOptions cli;
  cli.File = "part.stl";
  format::Options o;
  FillOptions(cli, o);
  EXPECT_EQ(o.File, "part.stl");
  EXPECT_EQ(o.Type, "stl");
  EXPECT_EQ(o.OutputPath, "frames");
  EXPECT_EQ(o.PWidth, 3840);
  EXPECT_EQ(o.PHeight, 2160);
  EXPECT_EQ(o.XRes, 25);
  EXPECT_EQ(o.YRes, 25);
  // The resolution is kept twice: as given in XRes and YRes, and a thousand times smaller as the
  // pixel size, so 25 becomes 0.025.
  EXPECT_DOUBLE_EQ(o.XPixelSize, 0.025);
  EXPECT_DOUBLE_EQ(o.YPixelSize, 0.025);
  EXPECT_EQ(o.Thickness, 100);
  EXPECT_TRUE(o.AntiAlias);
  EXPECT_EQ(o.FillColor, (format::RGBA{255, 255, 255, 255}));
  EXPECT_EQ(o.BlankColor, (format::RGBA{0, 0, 0, 255}));
  EXPECT_TRUE(o.PreviewGenerate);
  EXPECT_EQ(o.AutoCenter, 0);
  EXPECT_EQ(o.ExportPath, "frames.zip");
  EXPECT_EQ(o.DimAmount, 255);
  EXPECT_EQ(o.ExportType, 0);
  // Left at zero for the command line: offsets, rotation, mask, barrel.
  EXPECT_EQ(o.XOffset, 0);
  EXPECT_EQ(o.YOffset, 0);
  EXPECT_EQ(o.ImageRotate, 0);
  EXPECT_EQ(o.BarrelFactor, 0);
  EXPECT_TRUE(o.Mask.empty());
  EXPECT_EQ(o.StartLayer, 0);
  EXPECT_TRUE(o.NetworkSave.empty());
  EXPECT_FALSE(o.Boundary) << "the job sets the bounds";
}

TEST(FillOptions, EveryOptionReachesItsField) {
  CliOptions cli;
  cli.File = "x/part.svg";
  cli.Resolution = 50;
  cli.Width = 1440;
  cli.Height = 2560;
  cli.SkipCenter = true;
  cli.Output = "result.tar.gz";
  cli.Dimming = 258;  // low 8 bits: 2
  cli.Amount = 50;
  cli.Wall = 3;
  cli.DimSkip = 4;
  // The reverse of the resolution's scaling: a thickness of 0.05 is stored as 50.
  cli.Thickness = 0.05;
  cli.Export = 1.0;
  cli.AntiAlias = 2;
  cli.Red = 10;
  cli.Green = 20;
  cli.Blue = 30;
  cli.Hatching = 1;
  cli.HatchingGap = 5;
  cli.HatchingWall = 6;
  cli.HatchingOuterWall = 7;
  cli.HatchingTopCap = 8;
  cli.HatchingBottomCap = 9;
  format::Options o;
  FillOptions(cli, o);
  EXPECT_EQ(o.Type, "svg");
  EXPECT_EQ(o.XRes, 50);
  EXPECT_DOUBLE_EQ(o.XPixelSize, 0.05);
  EXPECT_EQ(o.PWidth, 1440);
  EXPECT_EQ(o.PHeight, 2560);
  // Skipping the centring is stored as AutoCenter 2, where the default job has 0.
  EXPECT_EQ(o.AutoCenter, 2);
  EXPECT_EQ(o.ExportPath, "result.tar.gz") << "the package is written under the name as given";
  EXPECT_EQ(o.Dimming, 2);
  // Amount 50 goes through DimAmountFrom: 255 − 127.5 = 127.5, truncated to 127.
  EXPECT_EQ(o.DimAmount, 127);
  EXPECT_EQ(o.Wall, 3);
  EXPECT_EQ(o.DimSkip, 4u);
  EXPECT_DOUBLE_EQ(o.Thickness, 50);
  EXPECT_EQ(o.ExportType, 1);
  EXPECT_FALSE(o.AntiAlias) << "only 1 switches anti-aliasing on";
  EXPECT_EQ(o.FillColor, (format::RGBA{10, 20, 30, 255}));
  EXPECT_EQ(o.Hatching, 1);
  EXPECT_EQ(o.HatchingGap, 5);
  EXPECT_EQ(o.HatchingWall, 6);
  EXPECT_EQ(o.HatchingOuterWall, 7);
  EXPECT_EQ(o.HatchingTopCap, 8);
  EXPECT_EQ(o.HatchingBottomCap, 9);
}

}  // namespace
}  // namespace zorv::zorvslicer
