// The layer viewer page (--html) and the print estimate of the records,
// through the built program in a scratch folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "cmd/zorvslicer/page_data.h"

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// A block 2 mm high with an island floating above it from 3 mm to 4 mm.
std::string Part() {
  return "solid p\n" + BoxFacets(0, 0, 0, 5, 10, 2) + BoxFacets(7, 2, 3, 10, 8, 4) + "endsolid p\n";
}

Json DataOf(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"layer-data\">";
  const size_t a = page.find(open);
  if (a == std::string::npos) return {};
  const size_t b = page.find("</script>", a);
  return Json::parse(page.substr(a + open.size(), b - a - open.size()));
}

// The sum of a grey PNG's values.
double GreySum(const std::string& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &size), 0);
  std::vector<uint8_t> grey(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), grey.data(), size, SPNG_FMT_G8, 0), 0);
  return std::accumulate(grey.begin(), grey.end(), 0.0);
}

// Printer moves and resin times of the part's 40 layers, worked out by hand:
// 3 bottom layers of 20 s and 37 of 2 s, each followed by a lift of 5 mm at
// 60 mm/min (5 s), a retract at 100 mm/min (3 s) and 1 s in the dark.
constexpr const char* kPrinter =
    R"({"LiftHeight": 5, "LiftSpeed": 60, "RetractSpeed": 100, "LightOffDelay": 1})";
constexpr const char* kProfile =
    R"({"ExposureTime": 2, "BottomExposureTime": 20, "BottomLayers": 3, "ResinPricePerLiter": 50})";
constexpr double kPrintSeconds = 3 * 20 + 37 * 2 + 40 * (5 + 3 + 1);

TEST(PageRun, SummaryReportAndPageTellTheEstimate) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", Part());
  WriteFile(dir / "printer.json", kPrinter);
  WriteFile(dir / "resin.json", kProfile);
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl", "-w", "400", "-e", "300", "-r", "50",
                                             "--printer", "printer.json", "--profile", "resin.json",
                                             "--report", "job.json", "--html", "page.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_EQ(report["LayerCount"], 40);
  EXPECT_DOUBLE_EQ(report["PrintTime"].get<double>(), kPrintSeconds);
  EXPECT_NEAR(report["ResinCost"].get<double>(), report["ResinVolume"].get<double>() / 1000 * 50, 1e-9);
  EXPECT_THAT(r.err, HasSubstr("print 8 min 14 s, resin cost "));

  const std::string page = ReadFile(dir / "page.html");
  EXPECT_THAT(page, HasSubstr("<td>Print time</td><td>8 min 14 s (estimate)</td>"));
  const Json d = DataOf(page);
  EXPECT_EQ(d["layers"], 40);
  EXPECT_EQ(d["overhangs"], report["OverhangLayers"]);
  EXPECT_EQ(d["overhangs"], Json::array({31}));
  // Nothing of the run is left but its outputs.
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"frames.zip", "job.json", "page.html",
                                                              "part.stl", "printer.json", "resin.json"}));

  // Each layer's picture shows what its frame cures: the block's layers
  // (50 mm²) and the island's (18 mm²) in that proportion; the gap between
  // them is blank.
  const auto picture = [&](int layer) {
    const int at = d["picture"][size_t(layer - 1)];
    EXPECT_GE(at, 0) << layer;
    return at < 0 ? std::string() : Unbase64(d["pictures"][size_t(at)]);
  };
  const double block = GreySum(picture(10)), gap = GreySum(picture(25)), island = GreySum(picture(35));
  EXPECT_GT(block, 0);
  EXPECT_EQ(gap, 0);
  const double areas = d["area_mm2"][34].get<double>() / d["area_mm2"][9].get<double>();
  EXPECT_NEAR(areas, 18.0 / 50, 0.02);
  EXPECT_NEAR(island / block, areas, 0.03);
}

// A hollowed job's pictures are of its frames as hollowed: the cube's
// middle layers show the walls and the lattice, the caps are solid.
TEST(PageRun, HollowedLayersShowAsHollowed) {
  ScratchDir dir;
  WriteFile(dir / "cube.stl", "solid c\n" + BoxFacets(0, 0, 0, 10, 10, 5) + "endsolid c\n");
  const RunResult r = RunBinary(dir.Path(), {"-f", "cube.stl", "-w", "400", "-e", "300", "-r", "50",
                                             "-ht", "1", "-ho", "10", "-hw", "2", "-hg", "20", "-hc",
                                             "5", "-hb", "5", "--html", "page.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json d = DataOf(ReadFile(dir / "page.html"));
  ASSERT_EQ(d["layers"], 50);
  const auto sum = [&](int layer) {
    const int at = d["picture"][size_t(layer - 1)];
    EXPECT_GE(at, 0) << layer;
    return at < 0 ? 0.0 : GreySum(Unbase64(d["pictures"][size_t(at)]));
  };
  const double cap = sum(2), middle = sum(25);
  const double hollowed = d["area_mm2"][24].get<double>() / d["area_mm2"][1].get<double>();
  ASSERT_LT(hollowed, 0.8);  // the middle layer was hollowed
  EXPECT_NEAR(middle / cap, hollowed, 0.03);
}

// Without the new keys the report is what it was.
TEST(PageRun, NoEstimateWithoutTheKeys) {
  ScratchDir dir;
  WriteFile(dir / "part.stl", Part());
  const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl", "-w", "400", "-e", "300", "-r", "50",
                                             "--report", "job.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(ReadFile(dir / "job.json"));
  EXPECT_FALSE(report.contains("PrintTime"));
  EXPECT_FALSE(report.contains("ResinCost"));
  EXPECT_THAT(r.err, Not(HasSubstr("print ")));
  EXPECT_FALSE(std::filesystem::exists(dir / "page.html"));
}

// A failed job writes its page too, and the page says it failed.
TEST(PageRun, FailedJobWritesAPageThatSaysSo) {
  ScratchDir dir;
  WriteFile(dir / "notes.stl", "no mesh here\n");
  const RunResult r = RunBinary(dir.Path(), {"-f", "notes.stl", "--html", "page.html"});
  EXPECT_EQ(r.status, 1);
  const std::string page = ReadFile(dir / "page.html");
  EXPECT_THAT(page, HasSubstr("The job failed"));
  EXPECT_EQ(DataOf(page)["layers"], 0);
}

TEST(PageRun, UnusableEstimateValuesAreUsageErrors) {
  struct Case {
    const char* printer;
    const char* profile;
    const char* says;
  };
  const Case cases[] = {
      {"{}", R"({"ExposureTime": -2})", "resin.json: \"ExposureTime\" must be a number of 0 or more"},
      {R"({"LiftHeight": 5, "LiftSpeed": 60})", R"({"ExposureTime": 2})",
       "printer.json: \"LiftHeight\" needs \"RetractSpeed\""},
      {R"({"LightOffDelay": "1"})", "{}", "printer.json: \"LightOffDelay\" must be a number"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "part.stl", Part());
    WriteFile(dir / "printer.json", c.printer);
    WriteFile(dir / "resin.json", c.profile);
    const RunResult r = RunBinary(dir.Path(), {"-f", "part.stl", "--printer", "printer.json", "--profile",
                                               "resin.json", "--html", "page.html"});
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_FALSE(std::filesystem::exists(dir / "page.html")) << c.says;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer::testing
