#include "slicer/renderer/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "compress/storage.h"
#include "mlog/log.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/img/load.h"
#include "slicer/slice/shapes.h"
#include "test_job.h"

namespace zorv::renderer {
namespace {

namespace fs = std::filesystem;
using zorv::testing::Box;
using zorv::testing::Shape;

constexpr double kPixel = 0.05;  // millimetres per pixel

// A job on a binary STL file of the shape, slicing into a fresh folder of
// small frames, white on black, anti-aliased, 0.1 mm layers.
struct Job {
  fs::path dir;
  test::Job o;
  std::unique_ptr<Engine> engine;

  Job(const Shape& shape, int64_t size, const std::string& type = "stl") {
    static std::atomic<int> counter{0};
    dir = fs::path(::testing::TempDir()) /
          ("engine_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir / "frames");
    o.Type = type;
    o.File = (dir / ("model." + type)).string();
    if (type == "obj") {
      zorv::testing::WriteOBJ(shape, o.File);
    } else {
      zorv::testing::WriteBinarySTL(shape, o.File);
    }
    o.OutputPath = (dir / "frames").string();
    o.PWidth = o.PHeight = size;
    o.XPixelSize = o.YPixelSize = kPixel;
    o.XRes = o.YRes = kPixel * 1000;
    o.Thickness = 100;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.AntiAlias = true;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    auto [e, err] = Engine::New(o);
    EXPECT_FALSE(err) << err.message();
    engine = std::move(e);
  }
  ~Job() {
    engine.reset();
    fs::remove_all(dir);
  }

  // Loads and sorts the model once, as the slicing job does, then renders.
  std::pair<bool, int64_t> Run() {
    std::unique_ptr<format::slicerInterface> reader;
    if (o.Type == "obj") {
      reader = std::make_unique<obj::OBJ>(*engine);
    } else {
      reader = std::make_unique<stl::STL>(*engine);
    }
    if (o.SplitProcessing == 0) {
      tri::Tris* store = reader->Parse(0, 0);
      store->SortByZ();
    }
    auto result = reader->SliceRender(o.Type == "obj" ? "OBJ" : "STL");
    balance::WorkerWait();
    balance::WorkerReset();
    return result;
  }

  fs::path Frame(int64_t layer) const { return dir / "frames" / (std::to_string(layer) + ".png"); }

  std::vector<fs::path> Frames() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir / "frames")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Solid area of a layer from its statistics, in square millimetres.
  double StatArea(int64_t layer) const { return o.Area->Layers.at(static_cast<size_t>(layer - 1)).TotalSolidArea; }

  // Solid area of a layer from its frame's pixels, in square millimetres.
  double PixelArea(int64_t layer) const {
    auto [img, err] = img::LoadPix(Frame(layer).string());
    EXPECT_FALSE(err) << err.message();
    double sum = 0;
    for (size_t i = 0; i < img.Pix.size(); i += 4) sum += img.Pix[i];
    return sum / 255 * kPixel * kPixel;
  }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Engine, OneMillimetreAtTenthsCutsAtLayerMiddles) {
  // A square pyramid 1 mm tall standing at z = 3: its cross-section shrinks
  // with height, so each layer's area tells the height it was cut at.
  using tri::Vertex;
  const float z0 = 3, side = 8;
  const Vertex b[] = {{0, 0, z0}, {side, 0, z0}, {side, side, z0}, {0, side, z0}};
  const Vertex apex{side / 2, side / 2, z0 + 1};
  Shape s;
  for (int k = 0; k < 4; ++k) s.T.push_back({b[k], b[(k + 1) % 4], apex});
  s.T.push_back({b[0], b[2], b[1]});
  s.T.push_back({b[0], b[3], b[2]});

  Job job(s, 200);
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  ASSERT_EQ(layers, 10);
  EXPECT_EQ(job.Frames().size(), 10u);
  for (int64_t i = 1; i <= 10; ++i) {
    const double h = 0.05 + 0.1 * static_cast<double>(i - 1);  // above the lowest point
    const double want = side * side * (1 - h) * (1 - h);
    EXPECT_NEAR(job.StatArea(i), want, want * 1e-3) << "layer " << i;
    EXPECT_NEAR(job.PixelArea(i), want, want * 0.01) << "layer " << i;
  }
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
  EXPECT_FALSE(job.o.State.Running);
}

// Every layer's area, from the statistics and from the pixels, against the
// exact cross-section of the mesh at the layer's middle.
void ExpectAreas(const char* name, const Shape& s, int64_t size,
                 const std::function<double(double)>& exact) {
  float zmin = s.T.at(0)[0].Z;
  for (const auto& t : s.T) {
    for (const auto& v : t) zmin = std::min(zmin, v.Z);
  }
  Job job(s, size);
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok) << name;
  ASSERT_GT(layers, 10) << name;
  for (int64_t i = 1; i <= layers; ++i) {
    const double z = zmin + 0.05 + 0.1 * static_cast<double>(i - 1);
    const double want = exact(z);
    if (want <= 0.5) continue;  // the caps' slivers: a pixel's error is more than 1 %
    EXPECT_NEAR(job.StatArea(i), want, want * 0.01) << name << " layer " << i;
    EXPECT_NEAR(job.PixelArea(i), want, want * 0.01) << name << " layer " << i;
  }
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty()) << name;
}

TEST(Engine, SphereTorusAndCylinderAreasPerLayer) {
  const zorv::testing::Sphere sphere{.cx = 1, .cy = 2, .cz = 0.5f, .r = 4, .n = 96, .bands = 40};
  ExpectAreas("sphere", sphere.Mesh(), 220, [&](double z) { return sphere.AreaAt(z); });

  const zorv::testing::Torus torus{.cx = 0, .cy = 0, .cz = 2, .R = 5, .r = 1.5f};
  ExpectAreas("torus", torus.Mesh(), 320, [&](double z) { return torus.AreaAt(z); });

  const int n = 90;
  ExpectAreas("cylinder", zorv::testing::Prism(zorv::testing::Circle(-3, 4, 3.5f, n), -1, 2), 180, [&](double) { return zorv::testing::NGonArea(3.5, n); });
}

TEST(Engine, PiercedCubeFramesShowTheHole) {
  Job job(zorv::testing::PiercedPrism(zorv::testing::Square(0, 0, 6, 6),
                                      zorv::testing::Square(2, 2, 4, 4), 0, 1),
          200);
  ASSERT_TRUE(job.Run().first);
  for (int64_t i = 1; i <= 10; ++i) {
    EXPECT_NEAR(job.StatArea(i), 32, 0.01);
    EXPECT_NEAR(job.PixelArea(i), 32, 0.32);
  }
  // The middle of the frame is the hole, a point inside the wall is solid.
  auto [loaded, err] = img::LoadPix(job.Frame(5).string());
  ASSERT_FALSE(err);
  const img::RGBAImage& frame = loaded;
  auto at = [&](int x, int y) { return frame.Pix[(static_cast<size_t>(y) * 200 + x) * 4]; };
  EXPECT_EQ(at(100, 100), 0);
  EXPECT_EQ(at(100, 100 - 50), 255);  // 1 mm off the centre of a 6 mm cube: in the wall
  EXPECT_EQ(at(5, 5), 0);
}

TEST(Engine, BrokenLayersAreRecordedAndStillDrawn) {
  // A cube whose front face misses a sliver triangle that reaches 0.2 mm at
  // the top: every layer needs a loose join.
  using tri::Vertex;
  const Vertex p0{0, 0, 0}, p1{5, 0, 0}, p2{5, 0, 1}, p3{0, 0, 1}, q{0.2f, 0, 1};
  Shape s;
  s.T.push_back({p0, p1, p2});
  s.T.push_back({p0, p2, q});
  const Vertex t{5, 5, 1}, u{0, 5, 1};
  s.T.push_back({t, u, p3});
  s.T.push_back({t, p3, q});
  s.T.push_back({t, q, p2});
  const auto ring = zorv::testing::Square(0, 0, 5, 5);
  for (size_t k = 1; k < 4; ++k) {
    const auto& a = ring[k];
    const auto& b = ring[(k + 1) % 4];
    s.Quad({a[0], a[1], 0}, {b[0], b[1], 0}, {b[0], b[1], 1}, {a[0], a[1], 1});
  }
  s.Quad({0, 0, 0}, {0, 5, 0}, {5, 5, 0}, {5, 0, 0});

  Job job(s, 160);
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);  // broken layers do not fail the job
  ASSERT_EQ(layers, 10);
  auto faulty = job.o.State.FaultyLayersSnapshot();
  std::sort(faulty.begin(), faulty.end());
  EXPECT_EQ(faulty, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(job.o.IsFaulty);
  for (int64_t i = 1; i <= 10; ++i) EXPECT_NEAR(job.PixelArea(i), 25, 0.25) << "layer " << i;
}

TEST(Engine, StartLayerSkipsTheLayersBelowIt) {
  Job job(Box(0, 0, 0, 4, 4, 1), 120);
  job.o.StartLayer = 5;
  int calls = 0;
  int64_t lastDone = 0, lastTotal = 0;
  job.engine->Progress = [&](int64_t done, int64_t total) {
    ++calls;
    EXPECT_EQ(done, lastDone + 1);
    lastDone = done;
    lastTotal = total;
  };
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(layers, 10);
  for (int64_t i = 1; i <= 10; ++i) EXPECT_EQ(fs::exists(job.Frame(i)), i >= 5) << "layer " << i;
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(lastDone, 6);
  EXPECT_EQ(lastTotal, 6);
}

TEST(Engine, ModelWithoutTrianglesHasNoLayers) {
  Job job(Shape{}, 64);
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(layers, 0);
  EXPECT_TRUE(job.Frames().empty());
}

TEST(Engine, UnreadableModelFailsTheJob) {
  Job job(Box(0, 0, 0, 4, 4, 1), 64);
  fs::remove(job.o.File);
  const auto [ok, layers] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(layers, 0);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_FALSE(job.o.State.Running);
}

TEST(Engine, FlatModelMeasuresItsBoundsAgainAndGivesOneLayer) {
  Shape s;
  s.T.push_back({tri::Vertex{0, 0, 2}, tri::Vertex{3, 0, 2}, tri::Vertex{0, 3, 2}});
  Job job(s, 64);
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(job.Frames().size(), 1u);
  const auto warn = mlog::Log().Entries();
  bool measured = false;
  for (const auto& e : warn) measured |= e.find("Boundary backward compatibility being used.") != std::string::npos;
  EXPECT_TRUE(measured);
}

TEST(Engine, StopRequestBeforeTheLoopRendersNothing) {
  Job job(Box(0, 0, 0, 4, 4, 1), 120);
  job.o.State.Kill();
  const auto [ok, layers] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(layers, 10);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_FALSE(job.o.State.Running);
}

TEST(Engine, HeightBandsGiveTheSameFramesAsOneLoad) {
  const zorv::testing::Torus torus{.cx = 0, .cy = 0, .cz = 0, .R = 3, .r = 1, .n = 48, .m = 24};
  const Shape s = torus.Mesh();
  Job whole(s, 200);
  ASSERT_TRUE(whole.Run().first);
  // Binary STL keeps only each band's triangles; text formats are read whole
  // for every band.
  for (const char* type : {"stl", "obj"}) {
    Job banded(s, 200, type);
    banded.o.SplitProcessing = 3;
    const auto [ok, layers] = banded.Run();
    EXPECT_TRUE(ok) << type;
    ASSERT_EQ(layers, 20) << type;
    ASSERT_EQ(banded.Frames().size(), 20u) << type;
    for (int64_t i = 1; i <= layers; ++i) {
      EXPECT_EQ(ReadFile(banded.Frame(i)), ReadFile(whole.Frame(i))) << type << " layer " << i;
    }
    EXPECT_TRUE(banded.o.State.FaultyLayersSnapshot().empty()) << type;
    if (std::string(type) == "stl") {
      EXPECT_LT(banded.engine->Mesh.Tris.Len(), whole.engine->Mesh.Tris.Len());
    }
  }
}

TEST(Engine, SlicingFromZeroAddsEmptyLayersBelowAFloatingModel) {
  Job job(Box(0, 0, 2, 4, 4, 3), 120);
  job.o.SliceFromZero = true;
  const auto [ok, layers] = job.Run();
  EXPECT_TRUE(ok);
  ASSERT_EQ(layers, 30);
  for (int64_t i = 1; i <= 30; ++i) {
    EXPECT_NEAR(job.StatArea(i), i <= 20 ? 0 : 16, 1e-3) << "layer " << i;
  }
  EXPECT_NEAR(job.PixelArea(1), 0, 1e-9);
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
}

TEST(Engine, SameModelAsStlAndObjGivesIdenticalFrames) {
  const zorv::testing::Sphere sphere{.cx = 0, .cy = 0, .cz = 0, .r = 2, .n = 40, .bands = 20};
  Job stl(sphere.Mesh(), 120, "stl");
  Job obj(sphere.Mesh(), 120, "obj");
  ASSERT_TRUE(stl.Run().first);
  ASSERT_TRUE(obj.Run().first);
  ASSERT_EQ(stl.Frames().size(), 40u);
  ASSERT_EQ(obj.Frames().size(), 40u);
  for (int64_t i = 1; i <= 40; ++i) EXPECT_EQ(ReadFile(stl.Frame(i)), ReadFile(obj.Frame(i))) << "layer " << i;
}

TEST(Engine, PackageExportOpensThePackageUpFrontAndOwnsIt) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("engine_package_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    test::Job o;
    o.ExportType = 1;
    o.ExportPath = (dir / "no-folder" / "out.zip").string();
    auto [engine, err] = Engine::New(o);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(o.ExportPath), std::string::npos) << err.message();
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(o.State.DFile, nullptr);
  }
  {
    test::Job o;
    o.ExportType = 1;
    o.ExportPath = (dir / "out.zip").string();
    auto [engine, err] = Engine::New(o);
    ASSERT_FALSE(err) << err.message();
    ASSERT_NE(o.State.DFile, nullptr);
    ASSERT_FALSE(o.State.DFile->AddStringFile("1", "layer"));
    // Dropped before the package was closed: nothing is written, and the
    // options no longer point at it.
    engine.reset();
    EXPECT_EQ(o.State.DFile, nullptr);
    EXPECT_TRUE(fs::is_empty(dir));
  }
  {
    test::Job o;  // frames: no package
    auto [engine, err] = Engine::New(o);
    ASSERT_FALSE(err);
    EXPECT_EQ(o.State.DFile, nullptr);
  }
  fs::remove_all(dir);
}


// The guard on real models: a block with an island floating above it from
// 3 mm reports the island's first layer; a model standing on the plate, or
// growing inward, reports nothing; an inverted cone whose rim grows 2 mm a
// layer (40 pixels, room for whole 16-pixel squares) reports every layer
// above the first; one growing 0.5 mm a layer (10 pixels) reports none.
TEST(Engine, GuardRecordsWhereUnsupportedIslandsStart) {
  {
    Shape s = Box(-5, -5, 0, 0, 5, 2);
    s.Add(Box(2, -2, 3, 5, 2, 4));  // floating from z = 3 mm: layer 31
    Job job(s, 300);
    auto [ok, layers] = job.Run();
    ASSERT_TRUE(ok);
    EXPECT_EQ(layers, 40);
    EXPECT_EQ(job.o.OverhangLayers, std::vector<int64_t>{31});
  }
  {
    Job job(zorv::testing::Revolve(0, 0, {{0, 0}, {5, 0}, {2, 3}, {0, 3}}, 48), 300);
    ASSERT_TRUE(job.Run().first);
    EXPECT_TRUE(job.o.OverhangLayers.empty()) << "a cone standing on the plate";
  }
  {
    Job job(zorv::testing::Revolve(0, 0, {{0, 0}, {1, 0}, {11, 0.5f}, {0, 0.5f}}, 96), 500);
    ASSERT_TRUE(job.Run().first);
    EXPECT_EQ(job.o.OverhangLayers, (std::vector<int64_t>{2, 3, 4, 5}));
  }
  {
    Job job(zorv::testing::Revolve(0, 0, {{0, 0}, {1, 0}, {6, 1}, {0, 1}}, 96), 300);
    ASSERT_TRUE(job.Run().first);
    EXPECT_TRUE(job.o.OverhangLayers.empty()) << "rims narrower than a square";
  }
}

// Cross-layer smoothing end to end: on a slope, lower layers gain grey
// pixels outside their solid edge where the layer above reaches further,
// while the top layer is left exactly as the plain job draws it.
TEST(Engine, CrossLayerSmoothingRaisesTheLayersBelowASlope) {
  const Shape cone = zorv::testing::Revolve(0, 0, {{0, 0}, {1, 0}, {6, 1}, {0, 1}}, 96);
  Job plain(cone, 300);
  plain.o.AntiAlias = false;
  ASSERT_TRUE(plain.Run().first);
  Job smooth(cone, 300);
  smooth.o.AntiAlias = false;
  smooth.o.AntiAlias3D = 1;
  ASSERT_TRUE(smooth.Run().first);
  const int64_t layers = smooth.o.LayerCount;
  ASSERT_EQ(layers, 10);
  for (int64_t l = 1; l < layers; ++l) {
    EXPECT_GT(smooth.PixelArea(l), plain.PixelArea(l) + 0.01) << l;
  }
  EXPECT_EQ(ReadFile(smooth.Frame(layers)), ReadFile(plain.Frame(layers))) << "top layer";
}

// Two frames in memory at most, with layers waiting for the layer above:
// the job still ends, with the very frames of an unbounded one.
TEST(Engine, TwoFramesAtATimeGiveTheSameFrames) {
  const Shape cone = zorv::testing::Revolve(0, 0, {{0, 0}, {1, 0}, {6, 1}, {0, 1}}, 96);
  Job free(cone, 300);
  free.o.AntiAlias3D = 1;
  ASSERT_TRUE(free.Run().first);
  Job bounded(cone, 300);
  bounded.o.AntiAlias3D = 1;
  bounded.engine->LimitFrames(1);  // raised to 2
  auto run = std::async(std::launch::async, [&bounded] { return bounded.Run(); });
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "a bounded job did not end";
    std::quick_exit(1);
  }
  ASSERT_TRUE(run.get().first);
  for (int64_t l = 1; l <= free.o.LayerCount; ++l) {
    EXPECT_EQ(ReadFile(bounded.Frame(l)), ReadFile(free.Frame(l))) << l;
  }
}

// A stop request at any layer of a job with cross-layer smoothing ends the
// job: no worker waits for a layer that will not come. The job returns as
// stopped, every layer it started has ended, and what it saved are whole
// frames, none left half written.
TEST(Engine, StopAtAnyLayerEndsTheJob) {
  const Shape cone = zorv::testing::Revolve(0, 0, {{0, 0}, {1, 0}, {6, 1}, {0, 1}}, 48);
  const int64_t size_px = 260;  // the cone is 12 mm across: 240 pixels
  for (int64_t at = 1; at <= 10; ++at) {
    Job job(cone, size_px);
    job.o.AntiAlias3D = 1;
    int64_t ended = 0, total = 0;  // under the engine's progress lock
    job.engine->Progress = [&, at](int64_t done, int64_t all) {
      ended = done;
      total = all;
      if (done >= at) job.o.State.Kill();
    };
    const auto [ok, layers] = job.Run();
    EXPECT_TRUE(job.o.State.IsKilled()) << at;
    EXPECT_FALSE(job.o.State.Running.load()) << at;
    EXPECT_GE(ended, at) << "the stop came at layer " << at;
    EXPECT_EQ(total, 10) << at;
    // The loop returns the layer it would have started next, and every
    // layer before it has ended; or, when the stop came after the last
    // layer was started, the whole job.
    if (ok) {
      EXPECT_EQ(ended, 10) << at;
    } else {
      EXPECT_LE(layers, 10) << at;
      EXPECT_EQ(ended, layers - 1) << "layers started and ended, stopped at " << at;
    }
    for (const fs::path& frame : job.Frames()) {
      ASSERT_EQ(frame.extension(), ".png") << frame << ", stopped at " << at;
      auto [img, err] = img::LoadPix(frame.string());
      ASSERT_FALSE(err) << frame << ": " << err.message();
      EXPECT_EQ(img.Width, size_px) << frame;
      EXPECT_EQ(img.Height, size_px) << frame;
    }
  }
}

}  // namespace
}  // namespace zorv::renderer
