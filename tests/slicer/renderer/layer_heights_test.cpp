#include "slicer/renderer/layer_heights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/img/load.h"
#include "slicer/slice/shapes.h"
#include "test_job.h"

namespace zorv::renderer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zorv::testing::Shape;
using zorv::test::LogCapture;

constexpr double kPixel = 0.05;  // millimetres per pixel

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A mesh job on a binary STL of the shape into a fresh frame folder: small
// white-on-black anti-aliased frames, 50 µm uniform layers unless the test
// sets variable heights.
struct HeightsJob {
  fs::path dir;
  test::Job o;
  std::unique_ptr<Engine> engine;

  HeightsJob(const Shape& shape, int64_t size) {
    static std::atomic<int> counter{0};
    dir = fs::path(::testing::TempDir()) /
          ("heights_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir / "frames");
    o.Type = "stl";
    o.File = (dir / "model.stl").string();
    zorv::testing::WriteBinarySTL(shape, o.File);
    o.OutputPath = (dir / "frames").string();
    o.PWidth = o.PHeight = size;
    o.XPixelSize = o.YPixelSize = kPixel;
    o.XRes = o.YRes = kPixel * 1000;
    o.Thickness = 50;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.AntiAlias = true;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    auto [e, err] = Engine::New(o);
    EXPECT_FALSE(err) << err.message();
    engine = std::move(e);
  }
  ~HeightsJob() {
    engine.reset();
    fs::remove_all(dir);
  }

  std::pair<bool, int64_t> Run() {
    stl::STL reader(*engine);
    reader.Parse(0, 0)->SortByZ();
    auto result = reader.SliceRender("STL");
    balance::WorkerWait();
    balance::WorkerReset();
    return result;
  }

  fs::path Frame(int64_t layer) const { return dir / "frames" / (std::to_string(layer) + ".png"); }
  fs::path HeightsFile() const { return dir / "frames" / kDynamicThicknessFile; }
  size_t FrameCount() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "frames")) n += e.path().extension() == ".png";
    return n;
  }
  double StatArea(int64_t layer) const {
    return o.Area->Layers.at(static_cast<size_t>(layer - 1)).TotalSolidArea;
  }
};

// The saved list as numbers.
std::vector<float> ReadHeights(const fs::path& p) {
  const auto j = nlohmann::json::parse(ReadFile(p));
  std::vector<float> out;
  for (const auto& v : j.at("DynamicThickness")) out.push_back(v.get<float>());
  return out;
}

// A sphere standing on z = 0, 8.04 mm tall. Counts of uniform layers (layer
// middles up to the top) and of multi-thickness layers (while the running
// height is within the model) agree when the top lies in the upper half of
// a layer: 128.64 layers of 62.5 µm, 160.8 of 50 µm.
const zorv::testing::Sphere kSphere{.cx = 0, .cy = 0, .cz = 4.02f, .r = 4.02f, .n = 64, .bands = 40};

struct Pair {
  HeightsJob uniform{kSphere.Mesh(), 200};
  HeightsJob multi{kSphere.Mesh(), 200};
  int64_t count = 0;

  // Runs both jobs: uniform at thickness_um, and the same steps as a
  // multi-thickness text (with adaptive slicing asked for, which the text
  // switches off).
  void Run(double thickness_um, const std::string& text) {
    LogCapture log;
    uniform.o.Thickness = thickness_um;
    multi.o.Thickness = 100;  // not used once the text gives layers
    multi.o.MultiThickness = text;
    multi.o.AdaptSlicing = 1;
    const auto [uok, ucount] = uniform.Run();
    ASSERT_TRUE(uok) << log.All();
    const auto [mok, mcount] = multi.Run();
    ASSERT_TRUE(mok) << log.All();
    ASSERT_EQ(mcount, ucount);
    count = ucount;
    EXPECT_EQ(multi.o.AdaptSlicing, 0);
    ASSERT_EQ(multi.o.DynamicThickness.size(), static_cast<size_t>(count));
    EXPECT_EQ(multi.o.Area->Layers.size(), static_cast<size_t>(count));
    ASSERT_EQ(multi.FrameCount(), static_cast<size_t>(count));
    // The heights travel with the frames of the variable job only.
    EXPECT_FALSE(fs::exists(uniform.HeightsFile()));
    ASSERT_TRUE(fs::exists(multi.HeightsFile()));
    EXPECT_EQ(ReadHeights(multi.HeightsFile()), multi.o.DynamicThickness);
  }
};

TEST(LayerHeightsJob, EqualStepsCutWhereUniformLayersDoAndGiveTheSameFrames) {
  // 62.5 µm is a power of two in millimetres: every sum is exact, so the
  // middles of the listed slabs are the uniform heights to the last bit.
  Pair p;
  p.Run(62.5, "100:62.5");
  ASSERT_EQ(p.count, 129);
  for (int64_t i = 1; i <= p.count; ++i) {
    ASSERT_EQ(p.multi.o.LayerToZ(i), p.uniform.o.LayerToZ(i)) << "layer " << i;
    EXPECT_TRUE(ReadFile(p.multi.Frame(i)) == ReadFile(p.uniform.Frame(i))) << "frame " << i;
    EXPECT_EQ(p.multi.StatArea(i), p.uniform.StatArea(i)) << "layer " << i;
  }
}

TEST(LayerHeightsJob, FiftyMicronStepsCutWithinRoundingOfUniformLayers) {
  // 0.05 mm has no exact binary form: a running sum of it and the uniform
  // product round differently in the last bits, so a cut may move by a
  // hundred-thousandth of a millimetre at most and an edge pixel's coverage by a level or two.
  Pair p;
  p.Run(50, "100:50");
  ASSERT_EQ(p.count, 161);
  int64_t same = 0;
  for (int64_t i = 1; i <= p.count; ++i) {
    const double dz = std::abs(double(p.multi.o.LayerToZ(i)) - p.uniform.o.LayerToZ(i));
    EXPECT_LE(dz, 2e-5) << "layer " << i;
    // A section of the sphere changes by at most 2 pi r per millimetre.
    EXPECT_NEAR(p.multi.StatArea(i), p.uniform.StatArea(i),
                2 * 3.1416 * kSphere.r * dz + 1e-5 * p.uniform.StatArea(i) + 1e-6)
        << "layer " << i;
    if (ReadFile(p.multi.Frame(i)) == ReadFile(p.uniform.Frame(i))) {
      ++same;
      continue;
    }
    // Only edge pixels move, and only by a few levels: the outline of an
    // 8 mm section is about 500 pixels of 0.05 mm.
    auto [ma, ea] = img::LoadPix(p.multi.Frame(i).string());
    auto [mb, eb] = img::LoadPix(p.uniform.Frame(i).string());
    ASSERT_FALSE(ea || eb);
    ASSERT_EQ(ma.Pix.size(), mb.Pix.size());
    int64_t moved = 0;
    for (size_t k = 0; k < ma.Pix.size(); k += 4) {
      const int d = std::abs(int(ma.Pix[k]) - int(mb.Pix[k]));
      EXPECT_LE(d, 3) << "frame " << i << " pixel " << k / 4;
      moved += d != 0;
    }
    EXPECT_LT(moved, 100) << "frame " << i;
  }
  EXPECT_GT(same, p.count / 2);
}

TEST(LayerHeightsJob, AdaptiveLayersAreCutAtTheMiddleOfTheirSlabs) {
  LogCapture log;
  const zorv::testing::Sphere sphere{.cx = 0, .cy = 0, .cz = 4, .r = 4, .n = 96, .bands = 48};
  HeightsJob job(sphere.Mesh(), 200);
  job.o.AdaptSlicing = 1;
  job.o.AdaptSlicingMin = 20;
  job.o.AdaptSlicingMax = 100;
  const auto [ok, count] = job.Run();
  ASSERT_TRUE(ok) << log.All();

  const std::vector<float>& tops = job.o.DynamicThickness;
  ASSERT_GT(tops.size(), 80u);
  EXPECT_EQ(count, static_cast<int64_t>(tops.size()));
  EXPECT_EQ(job.o.LayerCount, count);
  EXPECT_EQ(job.o.Area->Layers.size(), tops.size());
  EXPECT_EQ(job.FrameCount(), tops.size());
  EXPECT_EQ(ReadHeights(job.HeightsFile()), tops);

  // Each layer's area is the sphere's section half way up its slab; the top
  // of the slab would be off by several per cent where the sphere curves.
  const float base = job.o.Boundary->Zmin;
  int checked = 0;
  for (int64_t i = 1; i <= count; ++i) {
    const double below = i > 1 ? tops[static_cast<size_t>(i - 2)] : 0.0;
    const double mid = base + (below + tops[static_cast<size_t>(i - 1)]) / 2;
    const double want = sphere.AreaAt(mid);
    if (want < 5) continue;  // pixel slivers near the poles
    EXPECT_NEAR(job.StatArea(i), want, want * 0.005) << "layer " << i << " at " << mid;
    ++checked;
  }
  EXPECT_GT(checked, 60);
  EXPECT_TRUE(log.Has("STL", "Notice", "Adaptive slicing started"));
  const std::regex stats(R"(Adaptive slicing statistics: \d+ \+ \d+ \+ \d+   \d+ / (\d+))");
  std::smatch m;
  const std::string all = log.All();
  ASSERT_TRUE(std::regex_search(all, m, stats)) << all;
  EXPECT_EQ(m[1].str(), std::to_string(tops.size()));
}

TEST(LayerHeightsJob, RefusedSchedulesFailTheJobBeforeAnyFrame) {
  struct Case {
    const char* name;
    std::string multi;
    uint8_t adapt;
    float min, max;
    const char* field;
  } cases[] = {
      {"text ends 7 mm below the top", "1:50", 0, 0, 0, "MultiThickness"},
      {"negative thinnest layer", "", 1, -5, 100, "AdaptSlicingMin"},
      {"negative thickest layer", "", 1, 20, -1, "AdaptSlicingMax"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    HeightsJob job(kSphere.Mesh(), 200);
    job.o.MultiThickness = c.multi;
    job.o.AdaptSlicing = c.adapt;
    job.o.AdaptSlicingMin = c.min;
    job.o.AdaptSlicingMax = c.max;
    const auto [ok, count] = job.Run();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(count, 0) << c.name;
    EXPECT_TRUE(log.Has("STL", "Error", c.field)) << c.name << "\n" << log.All();
    EXPECT_EQ(job.FrameCount(), 0u) << c.name;
    EXPECT_FALSE(fs::exists(job.HeightsFile())) << c.name;
  }
}

TEST(LayerHeightsJob, FallbacksAreLoggedAndUsed) {
  LogCapture log;
  HeightsJob job(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  job.o.AdaptSlicing = 1;  // min 0 becomes 20, and max 0 then 40
  const auto [ok, count] = job.Run();
  ASSERT_TRUE(ok) << log.All();
  EXPECT_EQ(job.o.AdaptSlicingMin, 20);
  EXPECT_EQ(job.o.AdaptSlicingMax, 40);
  EXPECT_TRUE(log.Has("STL", "Warning", "AdaptSlicingMin is 0"));
  EXPECT_TRUE(log.Has("STL", "Warning", "AdaptSlicingMin is above AdaptSlicingMax"));
  EXPECT_EQ(count, static_cast<int64_t>(job.o.DynamicThickness.size()));
  const LayerThicknessRange r = LayerThicknessRangeOf(job.o);
  EXPECT_EQ(r.Min_um, 10);  // the first grid step
  EXPECT_LE(r.Max_um, 80);
}

TEST(LayerHeightsJob, SupportTallerThanTheModelKeepsUniformLayers) {
  LogCapture log;
  HeightsJob job(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  job.o.AdaptSlicing = 1;
  job.o.AdaptSlicingMin = 20;
  job.o.AdaptSlicingMax = 100;
  job.o.SupportLayerNumber = 30;
  job.o.SupportDepth = 50;  // 1.5 mm of support over a 1.05 mm model
  const auto [ok, count] = job.Run();
  ASSERT_TRUE(ok);
  EXPECT_EQ(count, 21);  // 1.05 mm at 50 µm
  EXPECT_TRUE(job.o.DynamicThickness.empty());
  EXPECT_TRUE(log.Has("STL", "Notice", "Thickness is not enough for adaptive slicing"));
  EXPECT_FALSE(fs::exists(job.HeightsFile()));
}

TEST(LayerHeightsJob, MalformedPartsAreNamedInWarnings) {
  LogCapture log;
  HeightsJob job(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  job.o.MultiThickness = "0.5:50,oops,2:1e9x";
  const auto [ok, count] = job.Run();
  // The well-formed part reaches 0.5 mm of a 1.05 mm box: refused.
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Has("STL", "Warning", "MultiThickness part 'oops'"));
  EXPECT_TRUE(log.Has("STL", "Warning", "MultiThickness part '2:1e9x'"));
  EXPECT_TRUE(log.Has("STL", "Error", "MultiThickness ends at"));

  LogCapture log2;
  HeightsJob fine(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  fine.o.MultiThickness = "0.5:50,oops,2:100";
  const auto [ok2, count2] = fine.Run();
  EXPECT_TRUE(ok2) << log2.All();
  EXPECT_EQ(count2, 10 + 6);  // 0.5 mm of 50 µm, then 100 µm while at most 1 mm
  EXPECT_TRUE(log2.Has("STL", "Warning", "MultiThickness part 'oops'"));
  const LayerThicknessRange r = LayerThicknessRangeOf(fine.o);
  EXPECT_EQ(r.Min_um, 50);
  EXPECT_EQ(r.Max_um, 100);
}

TEST(LayerHeightsJob, AnExportFolderGetsACopy) {
  HeightsJob job(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  const fs::path other = job.dir / "export";
  fs::create_directories(other);
  job.o.MultiThickness = "2:100";
  job.o.AdaptExport = other.string();
  ASSERT_TRUE(job.Run().first);
  EXPECT_EQ(ReadFile(other / kDynamicThicknessFile), ReadFile(job.HeightsFile()));
  EXPECT_EQ(ReadHeights(job.HeightsFile()).size(), 11u);
}

TEST(LayerHeightsJob, HeightsThatCannotBeSavedBesideTheFramesFailTheJob) {
  LogCapture log;
  HeightsJob job(zorv::testing::Box(-2, -2, 0, 2, 2, 1.05f), 100);
  job.o.MultiThickness = "2:100";
  fs::create_directories(job.HeightsFile());  // a folder in the file's place
  EXPECT_FALSE(job.Run().first);
  EXPECT_TRUE(log.Has("JSON", "Error", "Could Not Write to JSON File"));
  EXPECT_EQ(job.FrameCount(), 0u);
}

TEST(SaveDynamicThickness, TabIndentedShortestFloats) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("save_heights_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_FALSE(SaveDynamicThickness({0.05f, 0.1f, 0.15f, 1}, dir.string()));
  EXPECT_EQ(ReadFile(dir / "dynamicthickness.json"),
            "{\n\t\"DynamicThickness\": [\n\t\t0.05,\n\t\t0.1,\n\t\t0.15,\n\t\t1\n\t]\n}");
  ASSERT_FALSE(SaveDynamicThickness({}, dir.string()));
  EXPECT_EQ(ReadFile(dir / "dynamicthickness.json"), "{\n\t\"DynamicThickness\": []\n}");
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "dynamicthickness.json");
  fs::remove_all(dir);
}

// A record with the variable-height fields and a model from zmin to zmax
// (none when zmax is below zmin).
std::unique_ptr<test::Job> Record(std::string multi, uint8_t adapt, float min, float max,
                                        float zmin, float zmax) {
  auto o = std::make_unique<test::Job>();
  o->MultiThickness = std::move(multi);
  o->AdaptSlicing = adapt;
  o->AdaptSlicingMin = min;
  o->AdaptSlicingMax = max;
  o->Boundary = std::make_shared<boundary::Boundaries>();
  if (zmax >= zmin) {
    o->Boundary->Update(0, 0, zmin);
    o->Boundary->Update(1, 1, zmax);
  }
  return o;
}

TEST(ValidateLayerHeights, RecordChecksAndModelChecks) {
  struct Case {
    const char* name;
    std::unique_ptr<test::Job> o;
    const char* before;  // field named before the job, nullptr: accepted
    const char* model;   // field named once the bounds are known
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::unique_ptr<test::Job> o, const char* before,
                 const char* model) { cases.push_back({name, std::move(o), before, model}); };
  add("uniform", Record("", 0, 0, 0, 0, 10), nullptr, nullptr);
  add("adaptive defaults", Record("", 1, 0, 0, 0, 10), nullptr, nullptr);
  add("min above max", Record("", 1, 50, 20, 0, 10), nullptr, nullptr);
  add("negative min", Record("", 1, -1, 20, 0, 10), "AdaptSlicingMin", "AdaptSlicingMin");
  add("negative max", Record("", 1, 20, -1, 0, 10), "AdaptSlicingMax", "AdaptSlicingMax");
  add("negative but off", Record("", 0, -1, -1, 0, 10), nullptr, nullptr);
  add("thinnest too thin for the model", Record("", 1, 0.001f, 100, 0, 10), nullptr, "AdaptSlicingMin");
  add("text reaches the top", Record("20:50", 0, 0, 0, 0, 10), nullptr, nullptr);
  add("text ends short", Record("5:50", 0, 0, 0, 0, 10), nullptr, "MultiThickness");
  add("text ends short but adaptive is on", Record("5:50", 1, 20, 100, 0, 10), nullptr, "MultiThickness");
  add("text below the model leaves adaptive", Record("1:50", 1, 0.001f, 100, 5, 10), nullptr, "AdaptSlicingMin");
  add("text too thin", Record("20:0.0001", 0, 0, 0, 0, 10), nullptr, "MultiThickness");
  add("no model yet", Record("5:50", 1, 20, 100, 1, 0), nullptr, nullptr);
  add("support layers beyond any job", Record("", 1, 20, 100, 0, 10), "SupportLayerNumber",
      "SupportLayerNumber");
  cases.back().o->SupportLayerNumber = 2'000'000;

  for (const auto& c : cases) {
    const Error before = ValidateLayerHeights(*c.o);
    const Error model = ValidateLayerHeightsForModel(*c.o);
    EXPECT_EQ(static_cast<bool>(before), c.before != nullptr) << c.name << ": " << before.message();
    if (c.before) {
      EXPECT_THAT(before.message(), HasSubstr(c.before)) << c.name;
    }
    EXPECT_EQ(static_cast<bool>(model), c.model != nullptr) << c.name << ": " << model.message();
    if (c.model) {
      EXPECT_THAT(model.message(), HasSubstr(c.model)) << c.name;
    }
  }
}

TEST(LayerThicknessRangeOf, UniformOrSteps) {
  test::Job o;
  o.Thickness = 50;
  EXPECT_EQ(LayerThicknessRangeOf(o).Min_um, 50);
  EXPECT_EQ(LayerThicknessRangeOf(o).Max_um, 50);
  o.DynamicThickness = {0.025f, 0.125f, 0.15f, 0.2f};
  const LayerThicknessRange r = LayerThicknessRangeOf(o);
  EXPECT_EQ(r.Min_um, 25);
  EXPECT_EQ(r.Max_um, 100);
}

}  // namespace
}  // namespace zorv::renderer
