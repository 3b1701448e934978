/*
 * Tests ApplyRecords, which lays the printer, profile and plate records over a job that
 * FillOptions has already built from the command line. Each case lists in PrinterKeys, ProfileKeys
 * and PlateKeys the keys it sets; with no keys listed, the job stays the command line's. An option
 * typed on the command line keeps its value over any record, and a plate key wins over the
 * profile's. Refused values come back as an Error whose message names the record's file and the
 * quoted key.
 */
#include "zorvslicer/job_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zorvslicer/command_line.h"
#include "zorvslicer/job_options.h"

namespace zorv::zorvslicer {
namespace {

using ::testing::HasSubstr;

// The job for these words and records, as the command line builds it.
struct Built {
  std::unique_ptr<format::Options> o = std::make_unique<format::Options>();
  // Tested for truth: a true Error is a refusal, and its text is read through message().
  Error err;
};
// Parses the words as the program does and expects a run rather than help or a usage error. It
// then fills the job and applies the records on top, in that order. ApplyRecords is also handed
// the parsed options, which the typed-option-wins cases depend on.
Built Build(const std::vector<std::string>& args, const records::Records& r) {
  ParseOutcome p = ParseArgs(args);
  EXPECT_EQ(p.What, ParseOutcome::Kind::kRun) << p.Text;
  // The records themselves come from r. These names are what refusal messages quote, as in
  // "profile.json: \"Depth\" ...".
  p.Options.Printer = "printer.json";
  p.Options.Profile = "profile.json";
  p.Options.Plate = "plate.json";
  Built b;
  FillOptions(p.Options, *b.o);
  b.err = ApplyRecords(r, p.Options, *b.o);
  return b;
}

TEST(ApplyRecords, NoKeysLeaveTheCommandLineJob) {
  const Built b = Build({"-f", "a.stl"}, {});
  ASSERT_FALSE(b.err) << b.err.message();
  format::Options plain;
  // The reference job is filled from the same words by FillOptions alone, with no records applied.
  FillOptions(ParseArgs({"-f", "a.stl"}).Options, plain);
  EXPECT_EQ(b.o->XRes, plain.XRes);
  EXPECT_EQ(b.o->YPixelSize, plain.YPixelSize);
  EXPECT_EQ(b.o->Thickness, 100);
  EXPECT_EQ(b.o->PWidth, 3840);
  EXPECT_TRUE(b.o->AntiAlias);
  EXPECT_EQ(b.o->FillColor, (format::RGBA{255, 255, 255, 255}));
  EXPECT_EQ(b.o->BlankColor, (format::RGBA{0, 0, 0, 255}));
  EXPECT_TRUE(b.o->PreviewGenerate);
}

// A record's key beats the command line's default; an option typed on the
// command line beats the record.
TEST(ApplyRecords, PrecedenceFieldByField) {
  // Each case names itself for SCOPED_TRACE, adds its words after "-f a.stl", fills the records
  // and checks the resulting job.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(records::Records&)> set;
    std::function<void(const format::Options&)> check;
  };
  const Case cases[] = {
      {"printer size and pixel", {},
       [](records::Records& r) {
         r.Printer.ProjectorWidth = 1920;
         r.Printer.ProjectorHeight = 1080;
         r.Printer.XYRes = 50;
         r.PrinterKeys = {"ProjectorWidth", "ProjectorHeight", "XYRes"};
       },
       [](const format::Options& o) {
         EXPECT_EQ(o.PWidth, 1920);
         EXPECT_EQ(o.PHeight, 1080);
         // XYRes sets both axes: XRes and YRes both become 50, and the pixel size becomes 0.05.
         EXPECT_EQ(o.XRes, 50);
         EXPECT_EQ(o.YRes, 50);
         EXPECT_DOUBLE_EQ(o.XPixelSize, 0.05);
       }},
      {"typed width and resolution win", {"-w", "2560", "-r", "35"},
       [](records::Records& r) {
         r.Printer.ProjectorWidth = 1920;
         r.Printer.ProjectorHeight = 1080;
         r.Printer.XYRes = 50;
         r.PrinterKeys = {"ProjectorWidth", "ProjectorHeight", "XYRes"};
       },
       [](const format::Options& o) {
         // The typed -w 2560 and -r 35 override the record, while the untyped height 1080 still
         // comes from the printer.
         EXPECT_EQ(o.PWidth, 2560);
         EXPECT_EQ(o.PHeight, 1080);
         EXPECT_EQ(o.XRes, 35);
       }},
      {"profile anti-aliasing 1 switches it off", {},
       [](records::Records& r) {
         // In the profile, AntiAlias 1 means off. Typed as -aa, 1 is the only value that switches
         // it on, as the next case shows.
         r.Profile.AntiAlias = 1;
         r.ProfileKeys = {"AntiAlias"};
       },
       [](const format::Options& o) { EXPECT_FALSE(o.AntiAlias); }},
      {"typed anti-aliasing wins", {"-aa", "1"},
       [](records::Records& r) {
         r.Profile.AntiAlias = 1;
         r.ProfileKeys = {"AntiAlias"};
       },
       [](const format::Options& o) { EXPECT_TRUE(o.AntiAlias); }},
      {"percentage alone shrinks the command line's resolution", {},
       [](records::Records& r) {
         r.Profile.XYResPerc = 25;
         r.ProfileKeys = {"XYResPerc"};
       },
       [](const format::Options& o) {
         // The percentage divides the resolution by 1 + percent / 100, so the command line's 25 /
         // 1.25 = 20. The layer thickness is left untouched.
         EXPECT_DOUBLE_EQ(o.XRes, 20);
         EXPECT_DOUBLE_EQ(o.YRes, 20);
         EXPECT_EQ(o.Thickness, 100);
       }},
      {"profile resolution with percentage", {},
       [](records::Records& r) {
         // Here the base is the profile's own 50, so 50 / 1.25 = 40.
         r.Profile.XYRes = 50;
         r.Profile.XYResPerc = 25;
         r.ProfileKeys = {"XYRes", "XYResPerc"};
       },
       [](const format::Options& o) { EXPECT_DOUBLE_EQ(o.XRes, 40); }},
      {"depth and its percentage", {},
       [](records::Records& r) {
         r.Profile.Depth = 100;
         r.Profile.ZResPerc = -50;
         r.ProfileKeys = {"Depth", "ZResPerc"};
       },
       [](const format::Options& o) {
         // ZResPerc -50 divides Depth by 0.5, so 100 becomes a thickness of 200. SupportDepth
         // keeps the raw 100.
         EXPECT_DOUBLE_EQ(o.Thickness, 200);
         EXPECT_EQ(o.SupportDepth, 100);
       }},
      {"typed thickness wins", {"-t", "0.05"},
       [](records::Records& r) {
         r.Profile.Depth = 100;
         r.ProfileKeys = {"Depth"};
       },
       [](const format::Options& o) { EXPECT_DOUBLE_EQ(o.Thickness, 50); }},
      {"plate resolution wins over the profile's", {},
       [](records::Records& r) {
         r.Profile.XYRes = 50;
         r.Profile.YRes = 45;
         // The plate's XRes 30 beats the profile's XYRes 50 on X only. Y takes the profile's own
         // YRes 45.
         r.Plate.XRes = 30;
         r.ProfileKeys = {"XYRes", "YRes"};
         r.PlateKeys = {"XRes"};
       },
       [](const format::Options& o) {
         EXPECT_EQ(o.XRes, 30);
         EXPECT_EQ(o.YRes, 45);
       }},
      {"a zero Y beside a set X takes X", {},
       [](records::Records& r) {
         r.Plate.XRes = 30;
         r.PlateKeys = {"XRes"};
       },
       [](const format::Options& o) {
         EXPECT_EQ(o.XRes, 30);
         // With no Y given anywhere, Y copies X: 30, and a pixel size of 0.03.
         EXPECT_EQ(o.YRes, 30);
         EXPECT_DOUBLE_EQ(o.YPixelSize, 0.03);
       }},
      {"plate rotation is stored one higher", {},
       [](records::Records& r) {
         // A plate rotation of 2 gives 1. A plate value of 0 leaves the profile's 3, as the next
         // case shows.
         r.Plate.ImageRotate = 2;
         r.Profile.ImageRotate = 3;
         r.PlateKeys = {"ImageRotate"};
         r.ProfileKeys = {"ImageRotate"};
       },
       [](const format::Options& o) { EXPECT_EQ(o.ImageRotate, 1); }},
      {"plate rotation 0 leaves the profile's", {},
       [](records::Records& r) {
         r.Plate.ImageRotate = 0;
         r.Profile.ImageRotate = 3;
         r.PlateKeys = {"ImageRotate"};
         r.ProfileKeys = {"ImageRotate"};
       },
       [](const format::Options& o) { EXPECT_EQ(o.ImageRotate, 3); }},
      {"fill colour from the profile", {},
       [](records::Records& r) {
         // Colours are "#rrggbb" hex in either letter case, and alpha comes out 255.
         r.Profile.FillColor = "#ff00EE";
         r.Profile.BlankColor = "#102030";
         r.ProfileKeys = {"FillColor", "BlankColor"};
       },
       [](const format::Options& o) {
         EXPECT_EQ(o.FillColor, (format::RGBA{255, 0, 238, 255}));
         EXPECT_EQ(o.BlankColor, (format::RGBA{16, 32, 48, 255}));
       }},
      {"a typed colour channel keeps the command line's colour", {"-cg", "7"},
       [](records::Records& r) {
         // Typing one channel keeps the whole command-line colour, white with green 7, and none of
         // the profile's channels.
         r.Profile.FillColor = "#ff8000";
         r.ProfileKeys = {"FillColor"};
       },
       [](const format::Options& o) { EXPECT_EQ(o.FillColor, (format::RGBA{255, 7, 255, 255})); }},
      {"corrections and heights", {},
       [](records::Records& r) {
         r.Profile.AntiAlias3D = 1;
         r.Profile.ElephantType = 2;
         r.Profile.ElephantWall = 10;
         r.Profile.ElephantAmount = 127.5f;
         r.Profile.ElephantLayers = 3;
         r.Profile.DimAmount = 50;
         r.Printer.BarrelFactor = 1;
         r.Printer.BarrelX = 1920;
         r.Plate.MultiThickness = "10:50,20:100";
         r.ProfileKeys = {"AntiAlias3D", "ElephantType", "ElephantWall", "ElephantAmount",
                          "ElephantLayers", "DimAmount"};
         r.PrinterKeys = {"BarrelFactor", "BarrelX"};
         r.PlateKeys = {"MultiThickness"};
       },
       [](const format::Options& o) {
         EXPECT_EQ(o.AntiAlias3D, 1);
         EXPECT_EQ(o.ElephantType, 2);
         EXPECT_EQ(o.ElephantWall, 10);
         EXPECT_EQ(o.ElephantAmount, 127.5f);
         EXPECT_EQ(o.ElephantLayers, 3);
         // DimAmount is a percentage turned into a grey level, so 50 gives 127, as DimAmountFrom
         // does.
         EXPECT_EQ(o.DimAmount, 127);
         EXPECT_EQ(o.BarrelFactor, 1);
         EXPECT_EQ(o.BarrelX, 1920);
         // BarrelY stays 0 when only BarrelX is given; unlike resolution, it is not copied from X.
         EXPECT_EQ(o.BarrelY, 0);
         EXPECT_EQ(o.MultiThickness, "10:50,20:100");
       }},
      {"typed skipcenter beats the plate's rule", {"-s"},
       [](records::Records& r) {
         // The plate asks for AutoCenter 0, but the typed -s still gives 2.
         r.Plate.AutoCenter = 0;
         r.PlateKeys = {"AutoCenter"};
       },
       [](const format::Options& o) { EXPECT_EQ(o.AutoCenter, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::Records r;
    c.set(r);
    // Every case starts from "-f a.stl", and its own words follow.
    std::vector<std::string> args = {"-f", "a.stl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Built b = Build(args, r);
    ASSERT_FALSE(b.err) << b.err.message();
    c.check(*b.o);
  }
}

TEST(ApplyRecords, UnusableValuesAreRefusedNamingFileAndKey) {
  struct Case {
    const char* name;
    std::function<void(records::Records&)> set;
    const char* says;
  };
  const Case cases[] = {
      {"percentage of -100",
       [](records::Records& r) {
         // Under the division shown above, -100 would divide by zero, so the limit is strictly
         // above -100.
         r.Profile.XYResPerc = -100;
         r.ProfileKeys = {"XYResPerc"};
       },
       "profile.json: \"XYResPerc\" must be above -100"},
      {"layer percentage below -100",
       [](records::Records& r) {
         r.Profile.ZResPerc = -150;
         r.ProfileKeys = {"ZResPerc"};
       },
       "profile.json: \"ZResPerc\" must be above -100"},
      {"dimming over 100 %",
       [](records::Records& r) {
         r.Profile.DimAmount = 150;
         r.ProfileKeys = {"DimAmount"};
       },
       "\"DimAmount\" must be a percentage"},
      {"cap above 255",
       [](records::Records& r) {
         // Caps are stored as bytes, so 300 is refused rather than wrapped.
         r.Profile.HatchingTopCap = 300;
         r.ProfileKeys = {"HatchingTopCap"};
       },
       "\"HatchingTopCap\" must be 0 to 255"},
      {"hatching type 3",
       [](records::Records& r) {
         r.Profile.HatchingType = 3;
         r.ProfileKeys = {"HatchingType"};
       },
       "\"HatchingType\" must be 0, 1 or 2"},
      {"frame without width",
       [](records::Records& r) {
         r.Printer.ProjectorWidth = 0;
         r.PrinterKeys = {"ProjectorWidth"};
       },
       "printer.json: \"ProjectorWidth\" must be at least 1"},
      {"frame over 1 GiB",
       [](records::Records& r) {
         // 40000 × 40000 is 1.6 billion pixels, more than 1 GiB even at one byte per pixel.
         r.Printer.ProjectorWidth = 40000;
         r.Printer.ProjectorHeight = 40000;
         r.PrinterKeys = {"ProjectorWidth", "ProjectorHeight"};
       },
       "larger than 1 GiB"},
      {"negative pixel",
       [](records::Records& r) {
         r.Printer.XYRes = -5;
         r.PrinterKeys = {"XYRes"};
       },
       "printer.json: \"XYRes\" must be above 0"},
      {"negative depth",
       [](records::Records& r) {
         r.Profile.Depth = -5;
         r.ProfileKeys = {"Depth"};
       },
       "profile.json: \"Depth\" must be a layer thickness above 0"},
      // Values the command line refuses in its own options are refused in
      // records too, never replaced by a default.
      {"zero depth",
       [](records::Records& r) {
         r.Profile.Depth = 0;
         r.ProfileKeys = {"Depth"};
       },
       "profile.json: \"Depth\" must be a layer thickness above 0"},
      {"depth too thin for any layer count",
       [](records::Records& r) {
         // A positive depth is still refused when the thickness it gives falls below 0.001
         // micrometres. The pixel case below does the same for XYRes.
         r.Profile.Depth = 1e-15f;
         r.ProfileKeys = {"Depth"};
       },
       "profile.json: \"Depth\" gives a layer thickness below 0.001 micrometres"},
      {"zero profile pixel",
       [](records::Records& r) {
         r.Profile.XYRes = 0;
         r.ProfileKeys = {"XYRes"};
       },
       "profile.json: \"XYRes\" must be above 0"},
      {"zero printer pixel",
       [](records::Records& r) {
         r.Printer.XYRes = 0;
         r.PrinterKeys = {"XYRes"};
       },
       "printer.json: \"XYRes\" must be above 0"},
      {"pixel too small",
       [](records::Records& r) {
         r.Printer.XYRes = 1e-9;
         r.PrinterKeys = {"XYRes"};
       },
       "printer.json: \"XYRes\" gives a pixel size below 0.001 micrometres"},
      {"negative plate thickness",
       [](records::Records& r) {
         // Unlike the profile's Depth, the plate's ZRes may be 0; only negative values are
         // refused.
         r.Plate.ZRes = -1;
         r.PlateKeys = {"ZRes"};
       },
       "plate.json: \"ZRes\" must be 0 or more"},
      {"dimming type",
       [](records::Records& r) {
         r.Profile.PixelDiming = 3;
         r.ProfileKeys = {"PixelDiming"};
       },
       "profile.json: \"PixelDiming\" must be 0, 1 or 2"},
      {"colour by name",
       [](records::Records& r) {
         // The message quotes the refused text back to the user.
         r.Profile.FillColor = "red";
         r.ProfileKeys = {"FillColor"};
       },
       "profile.json: \"FillColor\" must be a colour written \"#rrggbb\", not \"red\""},
      {"colour with a letter that is no digit",
       [](records::Records& r) {
         r.Profile.BlankColor = "#zzzzzz";
         r.ProfileKeys = {"BlankColor"};
       },
       "profile.json: \"BlankColor\" must be a colour"},
      {"short colour",
       [](records::Records& r) {
         // The three-digit shorthand is not accepted; six digits are needed.
         r.Profile.FillColor = "#fff";
         r.ProfileKeys = {"FillColor"};
       },
       "profile.json: \"FillColor\" must be a colour"},
      {"preview of another size",
       [](records::Records& r) {
         // The message says the key is not supported at all, so this refusal is not a range check.
         r.Printer.PreviewWidth = 640;
         r.PrinterKeys = {"PreviewWidth"};
       },
       "printer.json: \"PreviewWidth\" is not supported: the preview picture is always 200 x 100"},
  };
  for (const Case& c : cases) {
    records::Records r;
    c.set(r);
    const Built b = Build({"-f", "a.stl"}, r);
    // Each value must surface as an Error. The message is matched by substring, pinning only its
    // telling part.
    ASSERT_TRUE(b.err) << c.name;
    EXPECT_THAT(b.err.message(), HasSubstr(c.says)) << c.name;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
