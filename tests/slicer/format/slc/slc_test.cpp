/*
 * Runs whole SLC jobs through ContourJob, which places the given bytes at the job's file and
 * drives the SLC reader built by MakeSLC. The tests then read back the PNG frames written,
 * per-layer areas, lit-pixel bounds, the faulty-layer list and captured log lines. Run returns
 * success and a layer count; Frames, LitPixels and StatArea look results up by layer number. Cases
 * cover centring and holes by winding, the start layer, files cut short, failures that name the
 * file, point and layer limits, spacing warnings, stop requests and anti-aliasing. The last cases
 * cover a two-step path: Parse counts at load and SliceRender draws later.
 */
#include "slicer/format/slc/slc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "slicer/renderer/balance/throttle.h"
#include "threed/tri/tris.h"
#include "slicer/format/contour/contour_job.h"
#include "slicer/format/slc/parse.h"
#include "slicer/format/slc/slc_bytes.h"
#include "test_job.h"

namespace zorv::slc {
namespace {

using testing::ContourJob;
using testing::PutEnd;
using testing::PutF;
using testing::PutLayer;
using testing::Put32;
using testing::SlcBoundary;
using testing::SlcFile;
using testing::SlcHeader;
using testing::SlcLayer;
using testing::SlcSquare;

// Factory handed to ContourJob so each job builds its SLC reader on the job's own engine.
std::unique_ptr<format::slicerInterface> MakeSLC(renderer::Engine& e) { return std::make_unique<SLC>(e); }

struct Job : ContourJob {
  // The last argument is the square frame size in pixels; at 200 pixels, 1 mm comes out as 20
  // pixels.
  explicit Job(const std::string& bytes, int64_t size = 200) : ContourJob("slc", bytes, MakeSLC, size) {}
};

// Layer 1: a 5 mm square with a 1 mm hole in the middle. Layer 2: a 1 mm
// square in the model's top-left corner (Y up).
std::vector<SlcLayer> SquareWithHoleThenCorner() {
  // The clockwise inner square is a hole, so layer 1 fills 25 - 1 = 24 mm².
  return {{0.05f, {SlcSquare(0, 0, 5, 5), SlcSquare(2, 2, 3, 3, false)}},
          {0.15f, {SlcSquare(0, 4, 1, 5)}}};
}

TEST(SLC, DrawsEveryLayerRecordCentredWithHolesByWinding) {
  test::LogCapture log;
  Job job(SlcFile(SquareWithHoleThenCorner()));
  const auto [ok, layers] = job.Run();
  ASSERT_TRUE(ok) << log.All();
  EXPECT_EQ(layers, 2);
  EXPECT_EQ(job.o.LayerCount, 2);
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"1.png", "2.png"}));
  EXPECT_NEAR(job.StatArea(1), 25 - 1, 1e-3);
  EXPECT_NEAR(job.StatArea(2), 1, 1e-3);
  // 5 mm is 100 pixels, centred on a 200 pixel frame.
  const auto one = job.LitPixels(1);
  EXPECT_NEAR(one.MinX, 50, 1);
  EXPECT_NEAR(one.MaxX, 149, 1);
  EXPECT_NEAR(one.MinY, 50, 1);
  EXPECT_NEAR(one.MaxY, 149, 1);
  // The 100 × 100 square minus the 20 × 20 hole leaves 9600 pixels; the tolerance of 10 allows for
  // edge pixels.
  EXPECT_NEAR(one.Pixels, 100 * 100 - 20 * 20, 10);
  // Model Y points up: the top-left corner square is at the top of the
  // frame.
  const auto two = job.LitPixels(2);
  // The corner square spans x 0..1 and y 4..5 mm. With Y up, y 4..5 is the top of the model:
  // pixels 50..69 on both axes.
  EXPECT_NEAR(two.MinX, 50, 1);
  EXPECT_NEAR(two.MaxX, 69, 1);
  EXPECT_NEAR(two.MinY, 50, 1);
  EXPECT_NEAR(two.MaxY, 69, 1);
  EXPECT_TRUE(job.o.State.FaultyLayersSnapshot().empty());
  EXPECT_FALSE(job.o.State.Running);
  EXPECT_TRUE(log.Has("SLC", "Notice", "Extracting Layer 2 - Z Level 0.15 - Boundries 1"));
  // Passes if the conversion was logged or if no SLC error appears at all.
  EXPECT_TRUE(log.HasRecord("SLC", "Debug", "SLC Converted") || !log.Has("SLC", "Error", ""));
}

TEST(SLC, OppositeWindingsComeOutWithOppositeFill) {
  for (const bool ccw : {true, false}) {
    Job job(SlcFile({{0.05f, {SlcSquare(1, 1, 4, 4, ccw)}}, {0.15f, {SlcSquare(0, 0, 5, 5)}}}));
    ASSERT_TRUE(job.Run().first);
    // A lone clockwise square fills nothing: winding alone decides fill, so a hole with no solid
    // around it draws no pixels.
    EXPECT_NEAR(job.StatArea(1), ccw ? 9 : 0, 1e-3) << ccw;
    EXPECT_EQ(job.LitPixels(1).Pixels > 0, ccw) << ccw;
  }
}

TEST(SLC, SkipCentringPutsTheModelOriginAtTheBottomLeft) {
  Job job(SlcFile({{0.05f, {SlcSquare(0, 0, 2, 1)}}}));
  // AutoCenter 2 turns centring off. The 2 × 1 mm square (40 × 20 pixels) then sits at x 0..39 and
  // y 180..199, at the bottom of the 200-pixel frame.
  job.o.AutoCenter = 2;
  ASSERT_TRUE(job.Run().first);
  const auto lit = job.LitPixels(1);
  EXPECT_EQ(lit.MinX, 0);
  EXPECT_NEAR(lit.MaxX, 39, 1);
  EXPECT_NEAR(lit.MinY, 180, 1);
  EXPECT_EQ(lit.MaxY, 199);
}

TEST(SLC, LayersBelowTheStartLayerAreReadAndLoggedButNotDrawn) {
  test::LogCapture log;
  std::vector<SlcLayer> layers;
  for (int k = 0; k < 4; ++k) layers.push_back({0.05f + 0.1f * k, {SlcSquare(0, 0, 2, 2)}});
  Job job(SlcFile(layers));
  job.o.StartLayer = 3;
  const auto [ok, n] = job.Run();
  ASSERT_TRUE(ok);
  // The count is still 4: skipped layers are read and logged, just not drawn.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"3.png", "4.png"}));
  EXPECT_TRUE(log.HasRecord("SLC", "Notice", "Skipping Layer 1"));
  EXPECT_TRUE(log.HasRecord("SLC", "Notice", "Skipping Layer 2"));
  EXPECT_FALSE(log.Has("SLC", "Notice", "Extracting Layer 2 "));
  EXPECT_TRUE(log.Has("SLC", "Notice", "Extracting Layer 3 "));
}

TEST(SLC, AFileCutShortKeepsItsCompleteLayers) {
  const std::vector<SlcLayer> layers = {{0.05f, {SlcSquare(0, 0, 2, 2)}},
                                        {0.15f, {SlcSquare(0, 0, 2, 2)}},
                                        {0.25f, {SlcSquare(0, 0, 2, 2), SlcSquare(3, 3, 4, 4)}}};
  const std::string full = SlcFile(layers);
  // Inside the third record, and right after it without the end marker.
  for (const size_t cut : {full.size() - 30, full.size() - 8}) {
    test::LogCapture log;
    Job job(full.substr(0, cut));
    const auto [ok, n] = job.Run();
    EXPECT_TRUE(ok) << cut << log.All();
    const int64_t want = cut == full.size() - 8 ? 3 : 2;
    EXPECT_EQ(n, want) << cut;
    EXPECT_EQ(job.Frames().size(), static_cast<size_t>(want)) << cut;
    // Both cuts warn, and the warning names the file.
    EXPECT_TRUE(log.Has("SLC", "Warning", "ends before its end marker")) << cut;
    EXPECT_TRUE(log.Has(job.o.File)) << cut;
  }
}

TEST(SLC, FilesWithoutAContourFailNamingTheFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SlcBoundary broken;
  broken.Points = {{nan, 0}, {1, nan}, {1, 1}};
  std::string headerOnly = SlcHeader();
  std::string markerOnly = SlcHeader();
  PutEnd(markerOnly);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // None of these inputs yields a measurable contour, so each must fail with the same size error.
  const Case cases[] = {
      {"empty", ""},
      {"text", "just some text, no end bytes\r\n"},
      {"header", headerOnly},
      {"marker", markerOnly},
      {"empty boundaries", SlcFile({{0.05f, {{}, {}}}})},
      {"no usable coordinate", SlcFile({{0.05f, {broken}}})},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    Job job(c.bytes);
    const auto [ok, n] = job.Run();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(n, 0) << c.name;
    EXPECT_TRUE(job.Frames().empty()) << c.name;
    EXPECT_TRUE(log.Has("SLC", "Error", "Invalid Size")) << c.name << log.All();
    EXPECT_TRUE(log.Has(job.o.File)) << c.name;
    EXPECT_FALSE(job.o.State.Running);
  }
}

TEST(SLC, AFileThatCannotBeReadFails) {
  for (const bool directory : {false, true}) {
    test::LogCapture log;
    Job job(SlcFile(SquareWithHoleThenCorner()));
    std::filesystem::remove(job.o.File);
    // The job's file is removed, or replaced by a directory of the same name.
    if (directory) std::filesystem::create_directory(job.o.File);
    const auto [ok, n] = job.Run();
    EXPECT_FALSE(ok) << directory;
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(job.Frames().empty());
    EXPECT_TRUE(log.Has("SLC", "Error", "SLC File Problem")) << log.All();
    EXPECT_TRUE(log.Has(job.o.File));
  }
}

TEST(SLC, ABoundaryWithTooManyPointsFailsAfterTheLayersBeforeIt) {
  test::LogCapture log;
  std::string s = SlcHeader();
  PutLayer(s, {0.05f, {SlcSquare(0, 0, 2, 2)}});
  PutF(s, 0.15f);
  Put32(s, 1);
  Put32(s, kMaxVertices + 1);
  Put32(s, 0);
  Job job(s);
  // The count stays 7 after the failure, showing the failing run leaves LayerCount as it found it.
  job.o.LayerCount = 7;  // as it was before: the count stops without a result
  const auto [ok, n] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(n, 7);
  // Layer 1 was already drawn before layer 2's oversized boundary stopped the job.
  EXPECT_EQ(job.Frames(), (std::vector<std::string>{"1.png"}));
  EXPECT_TRUE(log.Has("SLC", "Error", "SLC Layer has too many points, possible SLC format problem"));
  EXPECT_TRUE(log.Has("SLC", "Error", "SLC Layer has too many points " + job.o.File + " layer 2"))
      << log.All();
}

TEST(SLC, NonFiniteCoordinatesDropTheirContourAndMarkTheLayerFaulty) {
  test::LogCapture log;
  const float inf = std::numeric_limits<float>::infinity();
  SlcBoundary broken;
  // The infinite point drops only its own contour. Layer 2 keeps the 4 mm² good square and is
  // marked faulty.
  broken.Points = {{0, 0}, {inf, 0}, {1, 1}};
  Job job(SlcFile({{0.05f, {SlcSquare(0, 0, 2, 2)}}, {0.15f, {SlcSquare(0, 0, 2, 2), broken}}}));
  const auto [ok, n] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(job.o.State.FaultyLayersSnapshot(), (std::vector<int64_t>{2}));
  EXPECT_NEAR(job.StatArea(2), 4, 1e-3);
  EXPECT_TRUE(log.Has("SLC", "Error", "not finite or too large"));
}

TEST(SLC, LayerSpacingOtherThanTheThicknessIsReported) {
  for (const float spacing : {0.1f, 0.2f}) {
    test::LogCapture log;
    std::vector<SlcLayer> layers;
    // SlcHeader's table sets a thickness of 0.1, so only the 0.2 spacing differs and should warn.
    for (int k = 0; k < 3; ++k) layers.push_back({0.05f + spacing * k, {SlcSquare(0, 0, 2, 2)}});
    Job job(SlcFile(layers));
    const auto [ok, n] = job.Run();
    ASSERT_TRUE(ok);
    EXPECT_EQ(n, 3);  // one frame per SLC layer either way
    EXPECT_EQ(log.Has("SLC", "Warning", "layer spacing differs"), spacing != 0.1f) << log.All();
    if (spacing != 0.1f) {
      EXPECT_TRUE(log.Has("spacing mm 0.2 thickness mm 0.1")) << log.All();
    }
  }
}

TEST(SLC, AStopRequestBeforeStartingDrawsNothing) {
  Job job(SlcFile(SquareWithHoleThenCorner()));
  // A stop requested before Run makes the job fail, draw nothing, and end not running.
  job.o.State.Kill();
  EXPECT_FALSE(job.Run().first);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_FALSE(job.o.State.Running);
}

TEST(SLC, CrossLayerAntiAliasingIsSkippedWithOneWarning) {
  test::LogCapture log;
  std::vector<SlcLayer> layers;
  for (int k = 0; k < 3; ++k) layers.push_back({0.05f + 0.1f * k, {SlcSquare(0, 0, 2, 2)}});
  Job job(SlcFile(layers));
  // With cross-layer anti-aliasing requested, every frame is still drawn, and the warning appears
  // once, not once per layer.
  job.o.AntiAlias3D = 2;
  ASSERT_TRUE(job.Run().first);
  EXPECT_EQ(job.Frames().size(), 3u);
  int warnings = 0;
  for (const auto& l : log.lines) warnings += l.find("Cross-layer anti-aliasing") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST(SLC, TheCountingPassRunsAtLoadSoABadFileIsRefusedBeforeAnythingIsWritten) {
  for (const bool good : {true, false}) {
    Job job(good ? SlcFile(SquareWithHoleThenCorner()) : SlcHeader());
    // Parse runs the counting pass alone. A good file gives an empty triangle store, a layer count
    // and a bounding box; a bad one gives null. Neither writes a frame.
    tri::Tris* store = job.reader->Parse(0, 0);
    EXPECT_EQ(store != nullptr, good);
    if (store != nullptr) {
      EXPECT_EQ(store->Len(), 0u);
    }
    EXPECT_EQ(job.o.LayerCount, good ? 2 : 0);
    EXPECT_TRUE(job.Frames().empty());
    if (good) {
      EXPECT_EQ(job.o.Boundary->Xmax, 5);
      EXPECT_FLOAT_EQ(job.o.Boundary->Zmax, 0.15f);
    }
    EXPECT_EQ(job.reader->SliceRender("SLC").first, good);
    balance::WorkerWait();
    // Frames appear only after balance::WorkerWait, so SliceRender leaves the drawing to worker
    // threads.
    EXPECT_EQ(job.Frames().size(), good ? 2u : 0u);
  }
}

TEST(SLC, MoreLayersThanAJobMayHaveAreRefused) {
  std::string s = SlcHeader();
  PutLayer(s, {0.05f, {SlcSquare(0, 0, 2, 2)}});
  // A million empty layers after one real layer: 1000001 records, more than a job may have, so
  // nothing is drawn, not even the first.
  for (int k = 0; k < 1000000; ++k) PutLayer(s, {0.15f, {}});
  PutEnd(s);
  test::LogCapture log;
  Job job(s);
  const auto [ok, n] = job.Run();
  EXPECT_FALSE(ok);
  EXPECT_EQ(n, 1000001);
  EXPECT_TRUE(job.Frames().empty());
  EXPECT_TRUE(log.Has("SLC", "Error", "1000001 layers")) << log.All();
}

TEST(SLC, FileInMemoryIsReadLikeAFile) {
  // The file is left empty; the SLC bytes come from o.Data instead and give the same two frames.
  Job job("");
  job.o.Data = SlcFile(SquareWithHoleThenCorner());
  const auto [ok, n] = job.Run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(job.Frames().size(), 2u);
}

}  // namespace
}  // namespace zorv::slc
