/*
 * Tests the ZSLICE reader, which renders a ZIP package of per-layer contour records into one PNG
 * frame per layer. The Job fixture owns a temporary folder, frame options and an engine. Package
 * writes the archive. Run drives the reader as a job would: Parse first, then SliceRender only if
 * Parse returned a store. Frames and Lit then inspect what was written. The cases cover layer
 * numbering, records that fail to decode, packages refused outright, heights and preview carried
 * to the output, re-export refusal and a stop request.
 */
#include "slicer/format/zslice/zslice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "compress/zip_builder.h"
#include "log_capture.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/layer/contour_record.h"
#include "test_job.h"

namespace zorv::zslice {
namespace {

namespace fs = std::filesystem;
using img::testing::TempDir;
using test::LogCapture;
using zorv::testing::ReadBytes;
using zorv::testing::WriteBytes;
using zorv::testing::WriteZip;
using zorv::testing::ZipMember;

// Frame size in pixels; the refusal for a package made for another frame size quotes these two
// values in its expected message.
constexpr int64_t kWidth = 40, kHeight = 30;

// Builds an axis-aligned rectangle as four corner points. The third field is the absolute area, so
// corners given in either order yield a positive value; for Rect(5, 5, 25, 25) it is 400.
layer::Polygon Rect(float x0, float y0, float x1, float y1, bool filled) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, filled, std::fabs((x1 - x0) * (y1 - y0))};
}

// Encodes an area as the bytes a layer member holds; an encoding error fails the current test, but
// the returned bytes are still used.
std::string Record(const layer::Area& a) {
  auto [bytes, err] = layer::EncodeRecord(a);
  EXPECT_FALSE(err) << err.message();
  return bytes;
}

// A job that reads the package at dir/p.zip into dir/frames: small frames,
// white on black, anti-aliased (so rectangles on pixel borders light exactly
// the pixels inside).
struct Job {
  // Declared first, so it is destroyed last, after the engine that writes into it.
  TempDir dir;
  test::Job o;
  std::unique_ptr<renderer::Engine> engine;
  bool refused = false;  // Parse refused the package

  // Coordinates are in pixels. With anti-aliasing on, a rectangle whose corners lie on whole pixel
  // coordinates lights exactly width x height pixels, which is the arithmetic every Lit check
  // relies on.
  Job() {
    fs::create_directories(dir.Path() / "frames");
    o.File = dir / "p.zip";
    o.Type = "zslice";
    o.OutputPath = dir / "frames";
    o.PWidth = kWidth;
    o.PHeight = kHeight;
    o.XPixelSize = o.YPixelSize = 0.05;
    o.XRes = o.YRes = 50;
    o.Thickness = 100;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.AntiAlias = true;
    auto [e, err] = renderer::Engine::New(o);
    EXPECT_FALSE(err);
    engine = std::move(e);
  }

  void Package(const std::vector<ZipMember>& members) { ASSERT_TRUE(WriteZip(o.File, members)); }

  // As the job drives a reader: Parse, and SliceRender once Parse gave a
  // store. Without parse, SliceRender alone.
  std::pair<bool, int64_t> Run(bool parse = true) {
    ZSLICE reader(*engine);
    if (parse) {
      // A package holds contours rather than triangles, so the store Parse returns must be empty.
      // A null store is how Parse refuses, and in that case SliceRender is never called.
      const tri::Tris* store = reader.Parse(0, 0);
      refused = store == nullptr;
      if (refused) return {false, 0};
      EXPECT_EQ(store->Len(), 0u);
    }
    // Returns whether every layer was rendered, together with the layer count the reader reports.
    auto result = reader.SliceRender("ZSLICE");
    // Nothing is left running when SliceRender returns.
    EXPECT_EQ(balance::Global().Pending(), 0);
    EXPECT_FALSE(o.State.Running);
    return result;
  }

  std::vector<std::string> Frames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path() / "frames")) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator order is unspecified, so the names are sorted before any comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Lit pixels of a frame.
  int64_t Lit(int64_t layer) const {
    // Frames are named by layer number; for example, layer 2 is 2.png.
    auto [img, err] = img::LoadPix((dir.Path() / "frames" / (std::to_string(layer) + ".png")).string());
    EXPECT_FALSE(err) << err.message();
    int64_t n = 0;
    // Pixels are RGBA, four bytes each. A pixel counts as lit when its first channel is above 127,
    // more than half of white.
    for (size_t i = 0; i < img.Pix.size(); i += 4) n += img.Pix[i] > 127;
    return n;
  }
};

TEST(ZSLICE, DrawsEachLayerAsStored) {
  Job job;
  layer::Area hollow;
  // A 20 x 20 filled square with an unfilled 10 x 10 square inside it gives 400 - 100 = 300 lit
  // pixels.
  hollow.Polygon = {Rect(5, 5, 25, 25, true), Rect(10, 10, 20, 20, false)};
  // Members are written out of order and layer 3 holds an empty record, showing that frames follow
  // member numbers, not archive order.
  job.Package({{"2", Record(hollow)},
               {"1", Record({{Rect(0, 0, 10, 10, true)}})},
               {"3", Record({})},
               {"options.json", "{}\n"}});
  LogCapture log;
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(layers, 3);
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"1.png", "2.png", "3.png"}));
  EXPECT_EQ(job.Lit(1), 100);
  EXPECT_EQ(job.Lit(2), 400 - 100);
  EXPECT_EQ(job.Lit(3), 0) << "an empty layer is a blank frame";
  EXPECT_TRUE(log.HasRecord("ZSLICE", "Notice", "ZSLICE Converted"));
  ASSERT_TRUE(job.o.Area);
  // Layers is indexed from 0, so at(1) is layer 2: 300 pixels of 0.05 x 0.05 mm make 0.75 mm².
  EXPECT_NEAR(job.o.Area->Layers.at(1).TotalSolidArea, 300 * 0.05 * 0.05, 1e-6);
}

TEST(ZSLICE, LayersStartAtTheLowestMember) {
  Job job;
  // The package starts at member 3, and layer 4's 5 x 5 square lights 25 pixels.
  job.Package({{"3", Record({{Rect(0, 0, 4, 4, true)}})}, {"4", Record({{Rect(0, 0, 5, 5, true)}})}});
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  // The layer count is the members', whatever number the first one bears.
  EXPECT_EQ(layers, 2);
  EXPECT_EQ(job.o.LayerCount, 2) << "known from Parse on";
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"3.png", "4.png"}));
  EXPECT_EQ(job.Lit(4), 25);
}

TEST(ZSLICE, ARecordThatDoesNotDecodeFailsTheJobNamingTheLayer) {
  using Json = nlohmann::ordered_json;
  auto cbor = [](const Json& j) {
    std::string out;
    Json::to_cbor(j, out);
    return out;
  };
  auto contour = [](Json points) {
    Json c = Json::object();
    c["Points"] = std::move(points);
    c["Filled"] = true;
    c["Area"] = 1.0;
    return c;
  };
  auto record = [](Json c) {
    Json r = Json::object();
    r["Polygon"] = Json::array({std::move(c)});
    return r;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Hand-built bytes for the count-beyond-the-bytes case. The length is passed explicitly because
  // the literal contains NUL bytes, which would otherwise end the string.
  const std::string promise = std::string("\xA1\x67Polygon\x81\xA3\x66Points\x9B\x00\x00\x01\x00\x00\x00\x00\x00", 27);
  struct Case {
    std::string what;
    std::string bytes;
    std::string reason;
  };
  // Each case is a record that must fail to decode, paired with part of the reason the log must
  // carry; the last case drops three bytes from a valid record.
  const Case cases[] = {
      {"not CBOR", "garbage", "parse error"},
      {"NaN", cbor(record(contour({1.0, nan}))), "not a finite number"},
      {"odd count", cbor(record(contour({1.0, 2.0, 3.0}))), "odd number of coordinates"},
      {"a count beyond the bytes", promise, "promises"},
      {"cut short", [&] { std::string r = Record({{Rect(0, 0, 4, 4, true)}}); return r.substr(0, r.size() - 3); }(), "unexpected end"},
  };
  for (const Case& c : cases) {
    Job job;
    // Layer 1 is valid and layer 3 is empty, so the error must name layer 2 and rendering must
    // stop before layer 3.
    job.Package({{"1", Record({{Rect(0, 0, 4, 4, true)}})}, {"2", c.bytes}, {"3", Record({})}});
    LogCapture log;
    const auto [ok, layers] = job.Run();
    EXPECT_FALSE(ok) << c.what;
    // A decode failure reports zero layers, yet the conversion notice is still logged.
    EXPECT_EQ(layers, 0);
    EXPECT_TRUE(log.Has("ZSLICE", "Error", "ZSLICE Decode Problem " + job.o.File + ": layer 2: "))
        << c.what << "\n" << log.All();
    EXPECT_TRUE(log.Has("ZSLICE", "Error", c.reason)) << c.what << "\n" << log.All();
    EXPECT_TRUE(log.HasRecord("ZSLICE", "Notice", "ZSLICE Converted"));
    // Layer 3 is never started.
    for (const std::string& f : job.Frames()) EXPECT_NE(f, "3.png") << c.what;
  }
}

TEST(ZSLICE, PackagesThatCannotBeReadFailTheJobWithTheReason) {
  struct Case {
    std::string what;
    std::vector<ZipMember> members;  // none: the file is written as raw
    std::string raw;
    std::string reason;
  };
  const std::string square = Record({{Rect(0, 0, 4, 4, true)}});
  // Each case breaks one rule a package must keep: safe member names, consecutive layer numbers,
  // one rising positive height per layer with none over 10 mm, the job's frame size, and being a
  // sliced package at all.
  const Case cases[] = {
      {"a member leading out", {{"1", square}, {"../x", square}}, "", "'../x' has a folder part"},
      {"an absolute member", {{"/etc/x", square}, {"1", square}}, "", "'/etc/x' has an absolute name"},
      {"a gap", {{"1", square}, {"2", square}, {"4", square}}, "", "layer member '3' is missing, so layer 4 cannot follow"},
      {"not a ZIP file", {}, "solid cube\nendsolid cube\n", "Problem openining source compressed file"},
      {"heights short of the layers", {{"1", square}, {"2", square}, {"options.json", R"({"DynamicThickness":[0.1]})"}}, "",
       "options.json has 1 layer heights for 2 layers"},
      {"an archive of frames", {{"1.png", "png"}, {"2.png", "png"}, {"zorvane", "4.2.0"}}, "",
       "p.zip is not a sliced package: it holds neither options.json nor a layer member; it looks "
       "like an archive of frames"},
      {"options without layers", {{"options.json", "{}"}}, "", "p.zip is not a sliced package: it holds no layer member"},
      {"made for another frame size", {{"1", square}, {"options.json", R"({"PWidth":640,"PHeight":480})"}}, "",
       "was sliced for frames of 640 x 480 pixels, not " + std::to_string(kWidth) + " x " +
           std::to_string(kHeight) + ": render it with -w 640 -e 480"},
      {"heights that fall", {{"1", square}, {"2", square}, {"options.json", R"({"DynamicThickness":[0.1,0.05]})"}}, "",
       "DynamicThickness heights that do not increase from 0 (layer 2)"},
      {"a zero height", {{"1", square}, {"options.json", R"({"DynamicThickness":[0]})"}}, "",
       "DynamicThickness heights that do not increase from 0 (layer 1)"},
      {"a negative height", {{"1", square}, {"options.json", R"({"DynamicThickness":[-0.01]})"}}, "",
       "DynamicThickness heights that do not increase from 0 (layer 1)"},
      {"a height no resin is cured at", {{"1", square}, {"options.json", R"({"DynamicThickness":[1e30]})"}}, "",
       "DynamicThickness with a layer thicker than 10 mm (layer 1)"},
  };
  // Refused by Parse, before the job writes anything, and by SliceRender
  // when it is called alone.
  for (const Case& c : cases) {
    for (bool parse : {true, false}) {
      Job job;
      if (c.members.empty()) {
        WriteBytes(job.o.File, c.raw);
      } else {
        job.Package(c.members);
      }
      // Snapshot of the whole temporary folder, to prove the refusal wrote nothing anywhere in it,
      // not only in frames.
      const auto outside = job.dir.Entries();
      LogCapture log;
      const auto [ok, layers] = job.Run(parse);
      // refused is set only when Parse ran, so in both passes it must equal parse.
      EXPECT_EQ(job.refused, parse) << c.what;
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(layers, 0);
      EXPECT_TRUE(log.Has("ZSLICE", "Error", "ZSLICE Problem")) << c.what;
      EXPECT_TRUE(log.Has("ZSLICE", "Error", c.reason)) << c.what << "\n" << log.All();
      EXPECT_TRUE(log.Has("ZSLICE", "Error", "p.zip")) << c.what;
      EXPECT_TRUE(job.Frames().empty()) << c.what;
      EXPECT_EQ(job.dir.Entries(), outside) << c.what;
    }
  }
}

TEST(ZSLICE, ThePackagesHeightsAndPreviewTravelWithTheFrames) {
  Job job;
  job.o.DynamicThickness = {9, 9, 9, 9};  // the reading job's own: not the frames'
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "preview bytes";
  const std::string square = Record({{Rect(0, 0, 4, 4, true)}});
  job.Package({{"1", square},
               {"2", square},
               {"3d.png", picture},
               {"options.json", R"({"PWidth":40,"PHeight":30,"DynamicThickness":[0.05,0.125]})"}});
  const auto [ok, layers] = job.Run();
  ASSERT_TRUE(ok);
  // The package's two heights replace the four the reading job started with.
  EXPECT_EQ(job.o.DynamicThickness, (std::vector<float>{0.05f, 0.125f}));
  // The preview member is copied byte for byte into the output folder, and the heights are written
  // beside the frames as dynamicthickness.json.
  EXPECT_EQ(ReadBytes(job.o.OutputPath + "/3d.png"), picture);
  const auto heights = nlohmann::json::parse(ReadBytes(job.o.OutputPath + "/dynamicthickness.json"));
  EXPECT_EQ(heights["DynamicThickness"].get<std::vector<float>>(), job.o.DynamicThickness);

  // Uniform packages clear heights the reading job brought along.
  Job uniform;
  uniform.o.DynamicThickness = {9, 9};
  uniform.Package({{"1", square}});
  ASSERT_TRUE(uniform.Run().first);
  EXPECT_TRUE(uniform.o.DynamicThickness.empty());
  EXPECT_FALSE(fs::exists(uniform.o.OutputPath + "/dynamicthickness.json"));
}

TEST(ZSLICE, APackageIsNotExportedAgain) {
  Job job;
  job.Package({{"1", Record({{Rect(0, 0, 4, 4, true)}})}});
  // ExportType 1 asks the job to write a package; Parse refuses because the input already is one,
  // so no frame is drawn.
  job.o.ExportType = 1;
  LogCapture log;
  const auto [ok, layers] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(job.refused);
  EXPECT_TRUE(log.Has("ZSLICE", "Error", "is a sliced package already")) << log.All();
  EXPECT_TRUE(job.Frames().empty());
}

TEST(ZSLICE, AStopRequestEndsTheLayers) {
  Job job;
  const std::string square = Record({{Rect(0, 0, 4, 4, true)}});
  job.Package({{"1", square}, {"2", square}});
  // The stop is requested before the run starts, so no frame is written, although one layer is
  // still reported.
  job.o.State.Kill();
  const auto [ok, layers] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(layers, 1);
  EXPECT_TRUE(job.Frames().empty());
}

}  // namespace
}  // namespace zorv::zslice
