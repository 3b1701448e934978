// A sliced package end to end: a job exports a model's contours, another
// job renders the package into frames, and the frames are those of slicing
// the model directly.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compress/zip_reader.h"
#include "log_capture.h"
#include "slicer/format/options_json.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/img/temp_dir.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/slice/shapes.h"
#include "slicer/slice_struct.h"

namespace zorv::slicer {
namespace {

namespace fs = std::filesystem;
using img::testing::TempDir;
using test::LogCapture;

// Reads a whole file as bytes so frames can be compared byte for byte.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Frame options shared by the three jobs of a case.
struct FrameSetup {
  std::string name;
  uint8_t rotate = 0, mirror = 0;
  float offset = 0, supportOffset = 0;
  int64_t supportLayers = 0;
  bool antiAlias = true;
  float threshold = 0;
};

// Gives all three jobs of a case the same frame geometry: 140 x 120 pixels of 0.05 mm (7 x 6 mm),
// thickness 100 and white on black. It then adds the case's own rotation, mirroring, offsets and
// anti-aliasing, and creates the output folder.
void Apply(const FrameSetup& s, format::Options& o, const fs::path& out) {
  o.OutputPath = out.string();
  fs::create_directories(out);
  o.PWidth = 140;
  o.PHeight = 120;
  o.XPixelSize = o.YPixelSize = 0.05;
  o.XRes = o.YRes = 50;
  o.Thickness = 100;
  o.FillColor = {255, 255, 255, 255};
  o.BlankColor = {0, 0, 0, 255};
  o.AntiAlias = s.antiAlias;
  o.AntiAliasThreshold = s.threshold;
  o.ImageRotate = s.rotate;
  o.ImageMirror = s.mirror;
  o.Offset = s.offset;
  o.SupportOffset = s.supportOffset;
  o.SupportLayerNumber = s.supportLayers;
}

std::vector<std::string> FrameNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Member {
  std::string name, content;
};

// Lists every member of a ZIP in archive order together with its content, so the test can check
// both which members exist and the order they come in.
std::vector<Member> Members(const std::string& path) {
  auto [zip, err] = compress::ZipReader::Open(path);
  EXPECT_FALSE(err) << err.message();
  std::vector<Member> out;
  for (uint64_t i = 0; i < zip.Count(); ++i) {
    auto [bytes, rerr] = zip.Read(i, 1 << 24);
    EXPECT_FALSE(rerr) << rerr.message();
    out.push_back({zip.Stat(i).first.Name, bytes});
  }
  return out;
}

TEST(SlicedPackage, ExportThenRenderGivesTheFramesOfDirectSlicing) {
  // A torus whose tube radius is 0.7, centred at z = 0, is 1.4 mm tall; at 0.1 mm per layer that
  // gives the 14 layers asserted below.
  const zorv::testing::Torus torus{.cx = 1, .cy = -0.5f, .cz = 0, .R = 1.8f, .r = 0.7f, .n = 48, .m = 20};
  const zorv::testing::Shape shape = torus.Mesh();
  // Each setup changes one frame option, so a package that drops or misapplies any of them yields
  // frames that differ from direct slicing.
  const FrameSetup setups[] = {
      {.name = "plain"},
      {.name = "turned and mirrored", .rotate = 1, .mirror = 3},
      {.name = "offsets", .offset = 0.1f, .supportOffset = -0.05f, .supportLayers = 3},
      {.name = "hard edges", .antiAlias = false},
      {.name = "threshold", .threshold = 0.5f},
  };
  for (const FrameSetup& s : setups) {
    TempDir dir;
    const std::string model = dir / "torus.stl";
    zorv::testing::WriteBinarySTL(shape, model);
    const std::string package = dir / "torus.zip";

    // The reference: the same model sliced and drawn directly to frames.
    format::Options direct;
    direct.File = model;
    direct.Type = "stl";
    Apply(s, direct, dir.Path() / "direct");
    const auto [directOk, layers] = SliceStruct().LocalProcessing(direct);
    ASSERT_TRUE(directOk) << s.name;
    ASSERT_EQ(layers, 14) << s.name;

    format::Options exporting;
    exporting.File = model;
    exporting.Type = "stl";
    // ExportType 1 together with ExportPath makes the job write its contours into a package
    // instead of drawing frames.
    exporting.ExportType = 1;
    exporting.ExportPath = package;
    Apply(s, exporting, dir.Path() / "export");
    // Wrapping the options in a JobState lets the test check afterwards that the job released its
    // working storage.
    format::JobState exportJob(exporting);
    const auto [exportOk, exported] = SliceStruct().LocalProcessing(exportJob);
    ASSERT_TRUE(exportOk) << s.name;
    EXPECT_EQ(exported, layers);
    EXPECT_TRUE(FrameNames(dir.Path() / "export").empty()) << "an export draws no frame";
    EXPECT_EQ(exportJob.DFile, nullptr) << "the storage went with the job";

    // Every layer once, then the options, which are the job's own.
    const std::vector<Member> members = Members(package);
    ASSERT_EQ(members.size(), static_cast<size_t>(layers) + 1) << s.name;
    std::set<std::string> names;
    // Layer members may come in any order; the set takes every member except the last, which must
    // be options.json.
    for (size_t i = 0; i + 1 < members.size(); ++i) names.insert(members[i].name);
    for (int64_t n = 1; n <= layers; ++n) EXPECT_EQ(names.count(std::to_string(n)), 1u) << n;
    ASSERT_EQ(members.back().name, "options.json");
    // The options member must be exactly the export job's options as EncodeOptionsJSON encodes
    // them.
    EXPECT_EQ(members.back().content, format::EncodeOptionsJSON(exporting));
    const auto json = nlohmann::json::parse(members.back().content);
    EXPECT_EQ(json["ExportType"], 1);
    EXPECT_EQ(json["LayerCount"], layers);

    format::Options rendering;
    rendering.File = package;
    rendering.Type = "zslice";
    Apply(s, rendering, dir.Path() / "rendered");
    LogCapture log;
    const auto [renderOk, rendered] = SliceStruct().LocalProcessing(rendering);
    ASSERT_TRUE(renderOk) << s.name << "\n" << log.All();
    EXPECT_EQ(rendered, layers);
    // Same names and same bytes: rendering the package must reproduce direct slicing exactly under
    // every setup.
    ASSERT_EQ(FrameNames(dir.Path() / "rendered"), FrameNames(dir.Path() / "direct")) << s.name;
    for (int64_t n = 1; n <= layers; ++n) {
      const std::string frame = std::to_string(n) + ".png";
      EXPECT_EQ(Slurp(dir.Path() / "rendered" / frame), Slurp(dir.Path() / "direct" / frame))
          << s.name << ": layer " << n;
    }
    // Not a blank job: the frames hold the torus.
    EXPECT_NE(Slurp(dir.Path() / "direct" / "7.png"), Slurp(dir.Path() / "direct" / "14.png"));
  }
}

TEST(SlicedPackage, LayersWithoutContoursAreEmptyMembersAndBlankFrames) {
  // Two plates 0.5 mm thick with 1 mm of air between them.
  zorv::testing::Shape s = zorv::testing::Box(-2, -2, 0, 2, 2, 0.5f);
  // Two plates 4 x 4 mm, spanning z 0 to 0.5 and z 1.5 to 2.
  s.Add(zorv::testing::Box(-2, -2, 1.5f, 2, 2, 2));
  TempDir dir;
  const std::string model = dir / "plates.stl";
  zorv::testing::WriteBinarySTL(s, model);
  format::Options exporting;
  exporting.File = model;
  exporting.Type = "stl";
  exporting.ExportType = 1;
  exporting.ExportPath = dir / "plates.zip";
  Apply({}, exporting, dir.Path() / "export");
  ASSERT_TRUE(SliceStruct().LocalProcessing(exporting).first);
  // 2 mm at 0.1 mm per layer: layers 1 to 5 are the lower plate, 6 to 15 the gap, and 16 to 20 the
  // upper plate.
  ASSERT_EQ(exporting.LayerCount, 20);

  for (const Member& m : Members(exporting.ExportPath)) {
    if (m.name == "options.json") continue;
    // Air layers must still be present as members, each holding a record that decodes to no
    // polygons.
    auto [area, err] = layer::DecodeRecord(m.content);
    ASSERT_FALSE(err) << m.name << ": " << err.message();
    const int64_t n = std::stoll(m.name);
    const bool air = n >= 6 && n <= 15;
    EXPECT_EQ(area.Polygon.empty(), air) << "layer " << n;
  }

  format::Options rendering;
  rendering.File = exporting.ExportPath;
  rendering.Type = "zslice";
  Apply({}, rendering, dir.Path() / "rendered");
  ASSERT_TRUE(SliceStruct().LocalProcessing(rendering).first);
  ASSERT_TRUE(rendering.Area);
  for (int64_t n = 1; n <= 20; ++n) {
    // A 4 x 4 mm plate has 16 mm² of solid area and an air layer has none; Layers is indexed from
    // 0, hence n - 1.
    const double want = n >= 6 && n <= 15 ? 0 : 16;
    EXPECT_NEAR(rendering.Area->Layers.at(static_cast<size_t>(n - 1)).TotalSolidArea, want, 1e-3) << n;
  }
}

TEST(SlicedPackage, AJobThatFailsLeavesNoPackage) {
  TempDir dir;
  struct Case {
    std::string what;
    std::string model;       // empty: none is written
    std::string exportPath;  // relative to the folder
    std::string reason;
  };
  // The first case has no model file to read; the second places the package in a folder that does
  // not exist.
  const Case cases[] = {
      {"unreadable model", "", "out.zip", ""},
      {"unwritable place", "plate", "missing/out.zip", "Cannot process file"},
  };
  for (const Case& c : cases) {
    TempDir work;
    format::Options o;
    o.File = work / "model.stl";
    if (!c.model.empty()) zorv::testing::WriteBinarySTL(zorv::testing::Box(0, 0, 0, 1, 1, 1), o.File);
    o.Type = "stl";
    o.ExportType = 1;
    o.ExportPath = work / c.exportPath;
    // Apply creates the frames folder, which is why it appears among the expected entries.
    Apply({}, o, work.Path() / "frames");
    LogCapture log;
    const auto [ok, layers] = SliceStruct().LocalProcessing(o);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(o.Corrupted) << c.what;
    // Only the second case checks the logged reason.
    if (!c.reason.empty()) {
      EXPECT_TRUE(log.Has("Slicer", "Error", c.reason)) << log.All();
    }
    // Only what the test made is there: no package, no working file.
    std::vector<std::string> want = {"frames"};
    if (!c.model.empty()) want.push_back("model.stl");
    EXPECT_EQ(work.Entries(), want) << c.what;
  }
}

}  // namespace
}  // namespace zorv::slicer
