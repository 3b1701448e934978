/*
 * Tests LayerDrawer's rasterizing, with frames captured in memory through CapturingDrawer and
 * compared pixel by pixel. The tests check that one-byte grey frames match RGBA frames with every
 * correction applied, and which job settings select grey frames. They also check that
 * pixel-aligned squares come out exact and that half-pixel edges give half coverage. Further tests
 * compare circle coverage with the polygon's area, and check that nested outlines, holes and
 * islands fill correctly and that holes lying on blank are skipped. On a mismatch, the frame is
 * written as a PNG file named after the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"

namespace zorv::layer {
namespace {

using namespace testing;

// Gives "Suite.Name" with each '/' replaced by '_', so it can be used as a file name.
std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Every pixel is fill where solid(x, y) holds and blank elsewhere; on failure
// the frame is kept as a PNG file.
template <typename Solid>
void ExpectExact(const img::RGBAImage& frame, Solid solid, format::RGBA fill, format::RGBA blank,
                 const std::string& label) {
  // Counts every wrong pixel rather than stopping at the first one, so a failure reports how many
  // pixels differ and keeps a single PNG file.
  int64_t wrong = 0;
  for (int64_t y = 0; y < frame.Height; ++y) {
    for (int64_t x = 0; x < frame.Width; ++x) {
      if (!(PixelOf(frame, x, y) == (solid(x, y) ? fill : blank))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << label << ": frame kept at " << Keep(frame, TestName() + "-" + label);
}

// The pixels [x0, x1) x [y0, y1).
auto Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // The bounds are captured by value, so the predicate outlives the call.
  return [=](int64_t x, int64_t y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// Random star-shaped islands with holes, some reaching past the frame's
// edges, and specks below a pixel: every kind of span AGG hands the drawer.
void AddRandomShapes(LayerDrawer& d, std::mt19937& rng, int64_t w, int64_t h) {
  // Centres fall between -0.2 and 1.2 of the frame's size, so some islands reach past an edge or
  // lie wholly outside.
  std::uniform_real_distribution<float> at(-0.2f, 1.2f), unit(0, 1);
  for (int island = 0; island < 6; ++island) {
    const float cx = at(rng) * static_cast<float>(w), cy = at(rng) * static_cast<float>(h);
    // The radius is at least 2 and at most 2 plus half the smaller side.
    const float r = 2 + unit(rng) * static_cast<float>(std::min(w, h)) / 2;
    for (const bool filled : {true, false}) {
      // Each island is a filled contour followed by a hole around the same centre, at 0.4 of its
      // radius.
      const float scale = filled ? 1.0f : 0.4f;
      // From 3 to 22 vertices.
      const int n = 3 + static_cast<int>(unit(rng) * 20);
      for (int k = 0; k < n; ++k) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(n);
        // Each vertex's radius is 0.5 to 1.5 times the base radius, which gives a star shape.
        const float rr = r * scale * (0.5f + unit(rng));
        d.AddPoint(cx + rr * std::cos(a), cy + rr * std::sin(a));
      }
      d.CloseArea(filled);
    }
  }
  // A 0.3 by 0.3 speck with an area of 0.09 pixel, lying inside a single pixel.
  AddRect(d, 3.3f, 4.1f, 3.6f, 4.4f, true);
}

// A grey mask that varies from pixel to pixel, so every pixel's factor
// shows.
void GreyMask(format::Options& o, uint32_t seed) {
  std::mt19937 rng(seed);
  // Four bytes a pixel with R = G = B, so the mask counts as grey.
  std::vector<uint8_t> mask(static_cast<size_t>(o.PWidth * o.PHeight * 4));
  for (size_t i = 0; i < mask.size(); i += 4) {
    mask[i] = mask[i + 1] = mask[i + 2] = static_cast<uint8_t>(rng() % 256);
    mask[i + 3] = 255;
  }
  o.Mask = format::LightMask::FromRGBA(mask, o.PWidth, o.PHeight);
}

void Dim(format::Options& o, uint8_t mode, int64_t wall) {
  o.Dimming = mode;
  o.Wall = wall;
  // All callers get the same amount, 153; only the mode and the wall vary.
  o.DimAmount = 153;
}

void Foot(format::Options& o, uint8_t type, int64_t wall) {
  o.ElephantType = type;
  o.ElephantWall = wall;
  o.ElephantLayers = 3;
  // Layers and amount are fixed at 3 and 100, so a case at layer 4 lies past the affected layers.
  o.ElephantAmount = 100;
}

// Grey frames (one byte a pixel) come out exactly as RGBA frames do, in every
// step the drawer runs on them, corrections included.
TEST(RasterizeSave, GreyFramesMatchRGBAFrames) {
  // `changes` is checked against the pixel differences between the corrected and plain jobs,
  // summed over all eight rounds.
  struct Case {
    const char* name;
    bool antiAlias;
    float threshold;
    format::RGBA fill, blank;
    bool secondExposure;
    void (*correct)(format::Options&) = nullptr;  // the corrections, if any
    int64_t layer = 1;
    bool changes = false;  // the corrections change some frame of the eight
  };
  const format::RGBA grey{192, 192, 192, 255}, dark{16, 16, 16, 255};
  const Case cases[] = {
      {"anti-aliased", true, 0, kWhite, kBlack, false},
      {"hard edges", false, 0, kWhite, kBlack, false},
      {"threshold", true, 30, kWhite, kBlack, false},
      {"dark on light", true, 10, kBlack, kWhite, false},
      {"grey on grey, hard", false, 0, grey, dark, false},
      {"second exposure", true, 0, kWhite, kBlack, true},
      {"dimming", true, 0, kWhite, kBlack, false, [](format::Options& o) { Dim(o, 2, 2); }, 1, true},
      {"dimming, hard edges, wall 1", false, 0, kWhite, kBlack, false,
       [](format::Options& o) { Dim(o, 2, 1); }, 1, true},
      {"checkerboard, odd layer", false, 0, kWhite, kBlack, false,
       [](format::Options& o) { Dim(o, 1, 1); }, 1, true},
      {"checkerboard, even layer", true, 0, kWhite, kBlack, false,
       [](format::Options& o) { Dim(o, 1, 1); }, 2, true},
      {"dimming, grey on grey", false, 0, grey, dark, false,
       [](format::Options& o) { Dim(o, 2, 2); }, 3, true},
      {"elephant foot", true, 0, kWhite, kBlack, false, [](format::Options& o) { Foot(o, 2, 1); },
       1, true},
      {"elephant foot, checkerboard, even layer", false, 0, kWhite, kBlack, false,
       [](format::Options& o) { Foot(o, 1, 2); }, 2, true},
      {"elephant foot past its layers", false, 0, kWhite, kBlack, false,
       [](format::Options& o) { Foot(o, 2, 2); }, 4, false},
      {"dimming and elephant foot", false, 0, kWhite, kBlack, false,
       [](format::Options& o) { Dim(o, 1, 2), Foot(o, 2, 1); }, 3, true},
      {"grey mask", true, 0, kWhite, kBlack, false, [](format::Options& o) { GreyMask(o, 5); }, 1,
       true},
      {"everything, blank not black", true, 12, grey, dark, false,
       [](format::Options& o) { Dim(o, 2, 1), Foot(o, 1, 1), GreyMask(o, 9); }, 1, true},
      {"everything, dark on light", false, 0, kBlack, kWhite, false,
       [](format::Options& o) { Dim(o, 2, 1), Foot(o, 2, 1), GreyMask(o, 3); }, 2, true},
      {"everything, second exposure", true, 0, kWhite, kBlack, true,
       [](format::Options& o) { Dim(o, 1, 2), Foot(o, 2, 2), GreyMask(o, 4); }, 2, true},
  };
  // A fixed seed makes the shapes, and so any failure, reproducible.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    // Summed over every round and frame, then tested once against `changes`.
    int64_t changed = 0;
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      // Odd sizes: rows that are no multiple of any vector width.
      const int64_t w = 37 + 2 * round, h = 23 + round;
      // Builds a fresh job on each call, so the corrected job and the plain one differ only by
      // `correct`.
      auto make = [&] {
        auto job = SmallJob(w, h);
        job->AntiAlias = c.antiAlias;
        job->AntiAliasThreshold = c.threshold;
        job->FillColor = c.fill;
        job->BlankColor = c.blank;
        if (c.secondExposure) {
          job->ElephantMidExposure = 1;
          job->SupportLayerNumber = 5;
        }
        return job;
      };
      auto job = make();
      auto plain = make();  // the same job without the corrections
      if (c.correct != nullptr) c.correct(*job);
      // Both the options and the job state must select grey frames; otherwise the k == 1 run would
      // not test the grey path.
      ASSERT_TRUE(GreyFrames(*job));
      ASSERT_TRUE(GreyFrames(job->State));
      // Each of the three draws restarts from this state, so all draw the same shapes; afterwards
      // rng carries on, and the next round gets new shapes.
      const std::mt19937 start = rng;
      std::vector<img::RGBAImage> out[3];
      for (const int k : {0, 1, 2}) {
        rng = start;  // the same shapes for all
        // k = 0 is RGBA with corrections, k = 1 is grey with corrections, and k = 2 is RGBA from
        // the plain job.
        CapturingDrawer d(k == 2 ? *plain : *job, c.layer);
        d.drawer.Dest = img::Frame::Allocate(w, h, k == 1 ? 1 : 4);
        AddRandomShapes(d.drawer, rng, w, h);
        d.drawer.RasterizeSave(nullptr);
        for (auto& f : *d.frames) out[k].push_back(std::move(f.image));
      }
      // A second exposure yields two frames for the layer; otherwise there is one.
      ASSERT_EQ(out[0].size(), c.secondExposure ? 2u : 1u);
      ASSERT_EQ(out[1].size(), out[0].size());
      ASSERT_EQ(out[2].size(), out[0].size());
      for (size_t k = 0; k < out[0].size(); ++k) {
        int64_t wrong = 0;
        for (int64_t y = 0; y < h; ++y) {
          for (int64_t x = 0; x < w; ++x) {
            const format::RGBA a = PixelOf(out[0][k], x, y), b = PixelOf(out[1][k], x, y);
            // Alpha is left out: only R, G and B must match between the RGBA and grey frames.
            wrong += a.R != b.R || a.G != b.G || a.B != b.B;
            // The full pixel, alpha included, is compared with the plain job's frame to see
            // whether the corrections did anything.
            changed += !(a == PixelOf(out[2][k], x, y));
          }
        }
        EXPECT_EQ(wrong, 0) << "frame " << k << " kept at "
                            << Keep(out[0][k], TestName() + "-rgba") << " and "
                            << Keep(out[1][k], TestName() + "-grey");
      }
    }
    // For example, "elephant foot past its layers" draws layer 4 with three affected layers, so it
    // must change nothing.
    EXPECT_EQ(changed > 0, c.changes) << c.name << ": " << changed << " pixels changed";
  }
}

// Which jobs draw grey frames: grey colours, and no step that needs RGBA.
TEST(GreyFrames, OnlyForGreyColoursAndStepsThatWorkOnThem) {
  struct Case {
    const char* name;
    void (*change)(format::Options&);
    bool grey;
  };
  const Case cases[] = {
      {"white on black", [](format::Options&) {}, true},
      {"grey fill", [](format::Options& o) { o.FillColor = {90, 90, 90, 255}; }, true},
      {"hard edges, threshold", [](format::Options& o) { o.AntiAlias = false, o.AntiAliasThreshold = 5; }, true},
      {"coloured fill", [](format::Options& o) { o.FillColor = {255, 0, 0, 255}; }, false},
      {"coloured blank", [](format::Options& o) { o.BlankColor = {0, 0, 10, 255}; }, false},
      {"debug colours", [](format::Options& o) { o.Debug = true; }, false},
      {"grey mask",
       [](format::Options& o) {
         // A uniform mask with every byte at 200 is grey.
         o.Mask = format::LightMask::FromRGBA(std::vector<uint8_t>(40 * 30 * 4, 200), 40, 30);
       },
       true},
      {"mask with one coloured pixel",
       [](format::Options& o) {
         std::vector<uint8_t> mask(40 * 30 * 4, 200);
         // Sets G of pixel 1000 (x 0, y 25) to 199, unlike its R and B, which makes the mask
         // coloured.
         mask[4 * 1000 + 1] = 199;
         o.Mask = format::LightMask::FromRGBA(mask, 40, 30);
       },
       false},
      {"grey mask, alpha apart",
       [](format::Options& o) {
         std::vector<uint8_t> mask(40 * 30 * 4, 200);
         // Only the alpha of pixel 7 differs, and the case still expects grey, so alpha does not
         // count.
         mask[4 * 7 + 3] = 3;
         o.Mask = format::LightMask::FromRGBA(mask, 40, 30);
       },
       true},
      {"lens", [](format::Options& o) { o.BarrelFactor = 0.2; }, true},
      {"pushing lens", [](format::Options& o) { o.BarrelFactor = -0.2; }, true},
      {"dimming", [](format::Options& o) { o.Dimming = 1, o.Wall = 3; }, true},
      {"elephant foot", [](format::Options& o) { o.ElephantType = 1, o.ElephantWall = 2; }, true},
      {"copies", [](format::Options& o) { o.MC.Count = 2; }, false},
      {"cross-layer", [](format::Options& o) { o.AntiAlias3D = 1; }, true},
      {"package", [](format::Options& o) { o.ExportType = 1; }, false},
  };
  for (const Case& c : cases) {
    auto job = SmallJob(40, 30);
    c.change(*job);
    EXPECT_EQ(GreyFrames(*job), c.grey) << c.name;
  }
}

TEST(RasterizeSave, PixelAlignedSquareIsExactlyFillInsideAndBlankOutside) {
  const format::RGBA fill{200, 150, 100, 255};
  const format::RGBA blank{10, 20, 30, 255};
  for (bool antiAlias : {true, false}) {
    auto job = SmallJob(40, 30);
    job->AntiAlias = antiAlias;
    job->FillColor = fill;
    job->BlankColor = blank;
    CapturingDrawer c(*job, 1);
    // The corners lie on pixel boundaries, so with anti-aliasing every pixel is wholly in or
    // wholly out.
    AddRect(c.drawer, 10, 5, 30, 25, true);
    c.drawer.RasterizeSave(nullptr);
    ASSERT_EQ(c.frames->size(), 1u);
    // The path joins the job's OutputPath with the layer number.
    EXPECT_EQ((*c.frames)[0].path, "frames/1");
    const img::RGBAImage& frame = (*c.frames)[0].image;
    ASSERT_EQ(frame.Width, 40);
    ASSERT_EQ(frame.Height, 30);
    // Without anti-aliasing the outline's pixels are set as well, so the
    // right and bottom edges (x = 30, y = 25) are solid too.
    ExpectExact(frame, Rect(10, 5, antiAlias ? 30 : 31, antiAlias ? 25 : 26), fill, blank,
                antiAlias ? "aa" : "hard");
  }
}

TEST(RasterizeSave, HalfPixelEdgesAreNearTheMidpoint) {
  auto job = SmallJob(40, 30);
  CapturingDrawer c(*job, 1);
  // A 20 by 20 square, area 400, whose edges run through pixel centres.
  AddRect(c.drawer, 10.5f, 5.5f, 30.5f, 25.5f, true);
  c.drawer.RasterizeSave(nullptr);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  struct Probe {
    int64_t x, y;
    int lo, hi;
  };
  // A half-covered pixel is about 127.5 and a quarter-covered corner about 63.75, hence the ranges
  // 126–129 and 62–66.
  const Probe probes[] = {
      {20, 15, 255, 255},  // inside
      {10, 15, 126, 129},  // left edge: half covered
      {30, 15, 126, 129},  // right edge
      {20, 5, 126, 129},   // top edge
      {20, 25, 126, 129},  // bottom edge
      {10, 5, 62, 66},     // corner: a quarter
      {9, 15, 0, 0},       // outside
  };
  for (const Probe& p : probes) {
    const format::RGBA px = PixelOf(frame, p.x, p.y);
    EXPECT_GE(px.R, p.lo) << p.x << "," << p.y;
    EXPECT_LE(px.R, p.hi) << p.x << "," << p.y;
    // White on black, so each pixel is grey and fully opaque.
    EXPECT_EQ(px.R, px.G);
    EXPECT_EQ(px.A, 255);
  }
  // Half-pixel strips on opposite sides add up to whole pixels, so the total stays at 400.
  EXPECT_NEAR(CoveredArea(frame), 400, 0.5) << Keep(frame, TestName());
}

// Circle as a polygon of many vertices, counter-clockwise or clockwise.
void AddCircle(LayerDrawer& d, double cx, double cy, double r, bool filled, bool reversed) {
  // 1440 vertices, one every 0.25 degrees, keep the polygon's area within 1e-3 r² of πr².
  constexpr int kVertices = 1440;
  for (int i = 0; i < kVertices; ++i) {
    // Negating the angle walks the same points in the opposite winding.
    const double t = 2 * std::numbers::pi * (reversed ? -i : i) / kVertices;
    d.AddPoint(static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t)));
  }
  d.CloseArea(filled);
}

TEST(RasterizeSave, CircleCoverageMatchesItsArea) {
  struct Case {
    double cx, cy, r;
    bool antiAlias;
    bool reversed;
  };
  const Case cases[] = {
      {50, 50, 5, true, false},       {50.3, 49.6, 20.5, true, true},
      {100, 100, 80, true, false},    {60.25, 70.75, 33.3, true, false},
      {50, 50, 5, false, false},      {100.5, 99.5, 80, false, true},
  };
  for (const Case& k : cases) {
    auto job = SmallJob(200, 200);
    job->AntiAlias = k.antiAlias;
    CapturingDrawer c(*job, 1);
    AddCircle(c.drawer, k.cx, k.cy, k.r, true, k.reversed);
    // The drawer's own area for the closed polygon is the reference, not πr².
    const double exact = c.drawer.Areas.Polygon[0].Area;
    ASSERT_NEAR(exact, std::numbers::pi * k.r * k.r, 1e-3 * k.r * k.r);
    c.drawer.RasterizeSave(nullptr);
    const img::RGBAImage& frame = (*c.frames)[0].image;
    const double perimeter = 2 * std::numbers::pi * k.r;
    // Anti-aliased coverage is exact up to its 8-bit steps, a few hundredths
    // of a pixel per edge pixel. Hard edges may be off by up to one pixel
    // along the edge.
    const double bound = k.antiAlias ? 0.02 * perimeter : perimeter;
    const double covered = CoveredArea(frame);
    EXPECT_NEAR(covered, exact, bound)
        << "r " << k.r << " aa " << k.antiAlias << ": frame kept at "
        << Keep(frame, TestName() + "-r" + std::to_string(int(k.r)) + (k.antiAlias ? "" : "-hard"));
    // The drawer's total is in pixels and equals the polygon's area, whatever the rasterizing.
    EXPECT_NEAR(c.drawer.TotalSolidArea, exact, 1e-3);
  }
}

TEST(RasterizeSave, RingWithAnIslandComesOutInDrawingOrder) {
  auto job = SmallJob(60, 60);
  // Layer 3 is recorded in Layers[2].
  CapturingDrawer c(*job, 3);
  // Given in the wrong order on purpose: Render sorts, largest first.
  AddRect(c.drawer, 25, 25, 35, 35, true);   // island
  AddRect(c.drawer, 20, 20, 40, 40, false);  // hole
  AddRect(c.drawer, 10, 10, 50, 50, true);   // outline
  // Render is called here, not RasterizeSave, since the layer's area record is checked as well.
  c.drawer.Render(nullptr);
  const auto outline = Rect(10, 10, 50, 50), hole = Rect(20, 20, 40, 40),
             island = Rect(25, 25, 35, 35);
  ExpectExact(
      (*c.frames)[0].image,
      [&](int64_t x, int64_t y) { return (outline(x, y) && !hole(x, y)) || island(x, y); }, kWhite,
      kBlack, "ring");
  const area::LayerInfo& info = job->Area->Layers[2];
  // LayerInfo areas are in mm², at 0.05² = 0.0025 per pixel: (1600 − 400 + 100) * 0.0025 = 3.25.
  EXPECT_FLOAT_EQ(info.TotalSolidArea, (1600 - 400 + 100) * 0.0025f);
  // Two solid areas, the outline and the island; the hole is not counted.
  EXPECT_EQ(info.AreaCount, 2);
  EXPECT_FLOAT_EQ(info.LargestArea, 1600 * 0.0025f);
  EXPECT_FLOAT_EQ(info.SmallestArea, 100 * 0.0025f);
  EXPECT_EQ(c.drawer.SkipAreas, 0);
}

TEST(RasterizeSave, HoleOnBlankFrameIsSkipped) {
  auto job = SmallJob(60, 60);
  CapturingDrawer c(*job, 1);
  AddRect(c.drawer, 10, 10, 50, 50, true);
  AddRect(c.drawer, 15, 15, 45, 45, false);  // hole
  // It lies wholly inside the hole, where the frame is already blank.
  AddRect(c.drawer, 20, 20, 40, 40, false);  // hole inside the hole: on blank
  AddRect(c.drawer, 52, 52, 58, 58, false);  // hole outside every solid
  c.drawer.Render(nullptr);
  // The two holes on blank, the nested one and the one outside every solid, are the ones skipped.
  EXPECT_EQ(c.drawer.SkipAreas, 2);
  // The skipped holes subtract nothing: 1600 − 900 = 700, in pixels.
  EXPECT_FLOAT_EQ(c.drawer.TotalSolidArea, 1600 - 900);
  const auto outline = Rect(10, 10, 50, 50), hole = Rect(15, 15, 45, 45);
  ExpectExact(
      (*c.frames)[0].image, [&](int64_t x, int64_t y) { return outline(x, y) && !hole(x, y); },
      kWhite, kBlack, "ring");
}

}  // namespace
}  // namespace zorv::layer
