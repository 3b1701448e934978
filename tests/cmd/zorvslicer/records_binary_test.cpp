// Job records (--printer, --profile, --plate) and the report (--report),
// through the built program in a scratch folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/zorvslicer/scratch.h"
#include "slicer/renderer/img/png/decode.h"
#include "slicer/renderer/img/save.h"

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

size_t Lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// A 10 mm cube as ASCII STL.
std::string Cube() { return "solid cube\n" + BoxFacets(0, 0, 0, 10, 10, 10) + "endsolid cube\n"; }

// A member of a ZIP archive, whole.
std::string Member(const std::string& archive, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) return "";
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    out.resize(st.size);
    if (f) {
      zip_fread(f, out.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return out;
}

img::RGBAImage Frame(const std::string& archive, const std::string& name) {
  const std::string png = Member(archive, name);
  auto [decoded, err] =
      png::Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  EXPECT_FALSE(err) << name << ": " << err.message();
  return decoded.Image;
}

// Pixels whose red is neither 0 nor 255: the grey edge of anti-aliasing.
size_t GreyPixels(const img::RGBAImage& f) {
  size_t n = 0;
  for (size_t i = 0; i < f.Pix.size(); i += 4) n += f.Pix[i] != 0 && f.Pix[i] != 255;
  return n;
}

// 47 um pixels: the cube's edges fall between pixels.
const std::vector<std::string> kSmall = {"-w", "400", "-e", "300", "-r", "47"};

std::vector<std::string> Args(std::vector<std::string> a) {
  a.insert(a.end(), kSmall.begin(), kSmall.end());
  return a;
}

// A profile changes the job; the report says what the job did.
TEST(Records, ProfileChangesTheJobAndTheReportSaysSo) {
  ScratchDir dir;
  WriteFile(dir / "cube.stl", Cube());
  WriteFile(dir / "resin.json", R"({"AntiAlias": 1, "Depth": 200})");
  const RunResult r = RunBinary(
      dir.Path(), Args({"-f", "cube.stl", "--profile", "resin.json", "--report", "job.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(report["AntiAlias"], false);
  EXPECT_EQ(report["Thickness"], 200);
  EXPECT_EQ(report["LayerCount"], 50);  // 10 mm at 0.2 mm
  EXPECT_EQ(report["PWidth"], 400);
  EXPECT_EQ(report["Corrupted"], false);
  ASSERT_TRUE(report["Area"].is_object());
  ASSERT_EQ(report["Area"]["Layers"].size(), 50u);
  // 10 x 10 mm in every layer.
  EXPECT_NEAR(report["Area"]["Layers"][25]["TotalSolidArea"].get<double>(), 100, 1);
  // What the frames cure: hard edges light whole pixels, 214 x 214 of 47 um
  // for the 10 mm square.
  EXPECT_THAT(r.err, HasSubstr("50 layers, 0 faulty, 1.01 ml"));
  // The report names the same volume, unrounded.
  EXPECT_NEAR(report["ResinVolume"].get<double>(), 1.01, 0.005);
  // Hard edges: no grey pixel anywhere.
  EXPECT_EQ(GreyPixels(Frame(dir / "frames.zip", "25.png")), 0u);

  // The same job without the profile has anti-aliased edges.
  ScratchDir plain;
  WriteFile(plain / "cube.stl", Cube());
  ASSERT_EQ(RunBinary(plain.Path(), Args({"-f", "cube.stl"})).status, 0);
  EXPECT_GT(GreyPixels(Frame(plain / "frames.zip", "25.png")), 0u);
}

// Options typed on the command line win over every record.
TEST(Records, TypedOptionsWin) {
  ScratchDir dir;
  WriteFile(dir / "cube.stl", Cube());
  WriteFile(dir / "printer.json", R"({"ProjectorWidth": 200, "ProjectorHeight": 100, "XYRes": 100})");
  const RunResult r = RunBinary(dir.Path(), {"-f", "cube.stl", "--printer", "printer.json", "-e",
                                             "150", "--report", "job.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(report["PWidth"], 200);
  EXPECT_EQ(report["PHeight"], 150);
  EXPECT_EQ(report["XRes"], 100);
  const img::RGBAImage f = Frame(dir / "frames.zip", "1.png");
  EXPECT_EQ(f.Width, 200);
  EXPECT_EQ(f.Height, 150);
}

TEST(Records, UnusableRecordsAreUsageErrors) {
  struct Case {
    const char* option;
    const char* file;
    const char* text;  // nullptr: the file does not exist
    const char* says;
  };
  const Case cases[] = {
      {"--profile", "p.json", R"({"Depht": 50})", "p.json: unknown key \"Depht\""},
      {"--profile", "p.json", R"({"Depth": "50"})", "p.json: \"Depth\" must be a number"},
      {"--printer", "m.json", "{\"XYRes\": 50,}", "m.json: not JSON"},
      {"--plate", "t.json", nullptr, "t.json"},
      {"--profile", "p.json", R"({"XYResPerc": -100})", "\"XYResPerc\" must be above -100"},
      {"--printer", "m.json", R"({"ProjectorWidth": 0})", "\"ProjectorWidth\" must be at least 1"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "cube.stl", Cube());
    if (c.text) WriteFile(dir / c.file, c.text);
    const RunResult r =
        RunBinary(dir.Path(), {"-f", "cube.stl", c.option, c.file, "--report", "job.json"});
    EXPECT_EQ(r.status, 2) << c.says << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    std::vector<std::string> left = {"cube.stl"};
    if (c.text) left.push_back(c.file);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListFolder(dir.Path()), left) << "nothing made, not even the report";
  }
}

// A job that fails still writes its report, so a pipeline can read it.
TEST(Records, FailedJobWritesItsReport) {
  ScratchDir dir;
  WriteFile(dir / "notes.stl", "no mesh here\n");
  const RunResult r = RunBinary(dir.Path(), {"-f", "notes.stl", "--report", "job.json"});
  EXPECT_EQ(r.status, 1);
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(report["Corrupted"], true);
  EXPECT_EQ(report["File"], "notes.stl");
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"job.json", "notes.stl"}));
}

void WriteMask(const std::string& path, int64_t w, int64_t h, uint8_t value) {
  img::RGBAImage m;
  m.Width = w;
  m.Height = h;
  m.Pix.assign(size_t(w * h * 4), value);
  auto [size, err] = img::SaveToPngFile(path, m.View());
  ASSERT_FALSE(err) << err.message();
}

// mask.png beside the printer record multiplies every frame.
TEST(Records, MaskBesideThePrinterRecordIsApplied) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "printer");
  WriteFile(dir / "cube.stl", Cube());
  WriteFile(dir / "printer/printer.json", R"({"ProjectorWidth": 400, "ProjectorHeight": 300})");
  WriteMask(dir / "printer/mask.png", 400, 300, 128);
  const RunResult r =
      RunBinary(dir.Path(), {"-f", "cube.stl", "--printer", "printer/printer.json", "-r", "50"});
  ASSERT_EQ(r.status, 0) << r.err;
  const img::RGBAImage f = Frame(dir / "frames.zip", "25.png");
  // The cube's middle: white halved by the mask.
  const size_t centre = size_t((150 * 400 + 200) * 4);
  EXPECT_EQ(f.Pix[centre], 128);
}

TEST(Records, UnusableMaskFailsTheJobBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    const char* says;
  };
  const Case cases[] = {
      {"other size", [](const ScratchDir& d) { WriteMask(d / "mask.png", 200, 300, 255); },
       "200"},
      {"not a picture", [](const ScratchDir& d) { WriteFile(d / "mask.png", "not a png"); },
       "mask.png"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "cube.stl", Cube());
    WriteFile(dir / "printer.json", R"({"ProjectorWidth": 400, "ProjectorHeight": 300})");
    c.make(dir);
    const RunResult r = RunBinary(dir.Path(), {"-f", "cube.stl", "--printer", "printer.json"});
    EXPECT_EQ(r.status, 1) << c.name << r.err;
    EXPECT_THAT(r.err, HasSubstr("the light mask cannot be used")) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "frames")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "frames.zip")) << c.name;
  }
}

// A block with an island floating above it from 3 mm: the layer where the
// island starts is named in the summary line and in the report.
TEST(Records, OverhangsInTheSummaryAndTheReport) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", "solid p\n" + BoxFacets(0, 0, 0, 5, 10, 2) +
                                  BoxFacets(7, 2, 3, 10, 8, 4) + "endsolid p\n");
  const RunResult r = RunBinary(
      dir.Path(), {"-f", "part.stl", "-w", "400", "-e", "300", "-r", "50", "--report", "job.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("1 layer with overhangs: 31"));
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(report["OverhangLayers"], Json::array({31}));
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
