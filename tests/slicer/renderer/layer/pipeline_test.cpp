/*
 * Checks LayerDrawer's RasterizeSave and Render from start to finish. Contours added with AddRect
 * and AddContour are filled into a frame, the layer's statistics go into the job's Area table and
 * may also be posted, and each frame is handed to SaveFrame. CapturingDrawer collects every saved
 * frame with its path, prefix and image, so the tests read pixels with PixelOf and count the
 * frames. Layer n is stored at index n - 1 of Layers, and areas are pixel counts times the pixel
 * size in square millimetres. Further tests cover the threshold after anti-aliasing, the
 * mid-exposure frame, multiple copies, failed saves, upload, debug colours, broken vertices and
 * reused buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer/raster_helpers.h"
#include "test_job.h"

namespace zorv::layer {
namespace {

using namespace testing;

TEST(RasterizeSave, LayerWithoutContoursIsABlankFrame) {
  const format::RGBA blank{10, 20, 30, 200};
  auto job = SmallJob(33, 17);
  job->BlankColor = blank;
  CapturingDrawer c(*job, 4);
  // A layer without contours still writes one frame, filled with the blank colour including its
  // alpha.
  c.drawer.RasterizeSave(nullptr);
  ASSERT_EQ(c.frames->size(), 1u);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  ASSERT_EQ(frame.Pix.size(), 33u * 17u * 4u);
  for (int64_t y = 0; y < 17; ++y) {
    for (int64_t x = 0; x < 33; ++x) ASSERT_EQ(PixelOf(frame, x, y), blank) << x << "," << y;
  }
  // Layer 4 is stored at index 3, and every statistic, bounds included, stays zero when no vertex
  // was added.
  const area::LayerInfo& info = job->Area->Layers[3];
  EXPECT_EQ(info.TotalSolidArea, 0);
  EXPECT_EQ(info.LargestArea, 0);
  EXPECT_EQ(info.SmallestArea, 0);
  EXPECT_EQ(info.AreaCount, 0);
  EXPECT_EQ(info.MinX, 0);
  EXPECT_EQ(info.MinY, 0);
  EXPECT_EQ(info.MaxX, 0);
  EXPECT_EQ(info.MaxY, 0);
}

TEST(RasterizeSave, StatisticsOfKnownShapes) {
  auto job = SmallJob(100, 100);
  job->XPixelSize = 0.1;
  job->YPixelSize = 0.05;  // 0.005 mm2 per pixel
  CapturingDrawer c(*job, 2);
  AddRect(c.drawer, 10.7f, 3.2f, 30.7f, 23.2f, true);   // 400
  AddRect(c.drawer, 50, 50, 54, 55, true);              // 20
  AddRect(c.drawer, 15, 8, 20, 12, false);              // hole of 20 inside the first
  AddRect(c.drawer, 70, 70, 70.05f, 70.1f, true);       // 0.005: drawn, not counted
  AddContour(c.drawer, "-0.5,60 5,60 5,90.9", true);    // 3.25 x ... triangle
  c.drawer.AddPoint(99.5f, 1);  // widens the bounds, but is never closed or drawn
  // The triangle's area is read back from the drawer rather than worked out by hand; it is the
  // fifth contour added, hence index 4.
  const float triangle = c.drawer.Areas.Polygon[4].Area;
  c.drawer.Render(nullptr);

  const area::LayerInfo& info = job->Area->Layers[1];
  const float px = 0.005f;
  // The hole takes its 20 pixels back off; 400 pixels at 0.005 mm2 each make 2 mm2 for the largest
  // area.
  EXPECT_NEAR(info.TotalSolidArea, (400 + 20 - 20 + triangle) * px, 1e-4);
  EXPECT_NEAR(info.LargestArea, 400 * px, 1e-5);
  EXPECT_NEAR(info.SmallestArea, 20 * px, 1e-5);
  // The two rectangles and the triangle count; the hole and the speck do not, so 20 is the
  // smallest area and 400 the largest.
  EXPECT_EQ(info.AreaCount, 3);
  // Bounds of every vertex, truncated toward zero: -0.5 becomes 0.
  EXPECT_EQ(info.MinX, 0);
  // The unclosed vertex at (99.5, 1) sets MinY and MaxX, and 90.9 on the triangle gives MaxY 90.
  EXPECT_EQ(info.MinY, 1);
  EXPECT_EQ(info.MaxX, 99);
  EXPECT_EQ(info.MaxY, 90);
  // Nothing was drawn at the unclosed vertex.
  EXPECT_EQ(PixelOf((*c.frames)[0].image, 99, 1), kBlack);
}

TEST(RasterizeSave, SpeckBelowAHundredthOfAPixelIsDrawnButNotCounted) {
  auto job = SmallJob(40, 40);
  job->AntiAlias = false;  // its outline then sets whole pixels
  CapturingDrawer c(*job, 1);
  AddContour(c.drawer, "5,20.5 30,20.5 30,20.5003", true);
  // A needle 25 pixels long and 0.0003 high has an area of about 0.004 pixels, so it must be left
  // out of every statistic.
  ASSERT_LT(c.drawer.Areas.Polygon[0].Area, 0.01f);
  c.drawer.RasterizeSave(nullptr);
  EXPECT_EQ(c.drawer.AreaCount, 0);
  EXPECT_EQ(c.drawer.SmallestArea, 0);
  EXPECT_EQ(c.drawer.TotalSolidArea, 0);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  // Even so, with hard edges its outline sets every pixel of row 20 from x 5 to 30 and nothing
  // beyond.
  for (int64_t x = 5; x <= 30; ++x) EXPECT_EQ(PixelOf(frame, x, 20), kWhite) << x;
  EXPECT_EQ(PixelOf(frame, 31, 20), kBlack);
}

TEST(RasterizeSave, NegativeTotalIsLoggedAndClamped) {
  auto job = SmallJob(80, 80);
  CapturingDrawer c(*job, 6);
  AddRect(c.drawer, 10, 10, 20, 20, true);
  AddRect(c.drawer, 15, 15, 60, 60, false);  // starts on the solid, reaches far beyond it
  LogCapture log;
  c.drawer.RasterizeSave(nullptr);
  // The hole reaches well past the solid: 100 minus 2025 is negative, so the total is logged with
  // the layer number and stored as 0.
  EXPECT_EQ(c.drawer.TotalSolidArea, 0);
  EXPECT_EQ(job->Area->Layers[5].TotalSolidArea, 0);
  EXPECT_TRUE(log.Has(R"("module":"Render","level":"Error","msg":"Total solid area is negative 6")"))
      << (log.lines.empty() ? "" : log.lines[0]);
}

TEST(RasterizeSave, StatisticsBeyondTheTableAreNotStored) {
  auto job = SmallJob(20, 20, 2);
  CapturingDrawer c(*job, 3);
  AddRect(c.drawer, 1, 1, 5, 5, true);
  // Layer 3 falls past a table of two entries, so nothing is stored and neither entry changes.
  c.drawer.RasterizeSave(nullptr);
  EXPECT_EQ(job->Area->Layers.size(), 2u);
  for (const area::LayerInfo& info : job->Area->Layers) EXPECT_EQ(info.AreaCount, 0);

  job->Area.reset();  // a job without a table at all
  CapturingDrawer d(*job, 1);
  AddRect(d.drawer, 1, 1, 5, 5, true);
  // Without any table at all the frame is still drawn and saved.
  d.drawer.RasterizeSave(nullptr);
  EXPECT_EQ(d.frames->size(), 1u);
}

TEST(RasterizeSave, HardEdgesLeaveOnlyTheTwoColoursAndCoverTheOutline) {
  auto job = SmallJob(64, 48);
  job->AntiAlias = false;
  CapturingDrawer c(*job, 1);
  AddContour(c.drawer, "3.3,2.7 60.2,10.9 31.5,44.4", true);
  AddContour(c.drawer, "25.2,15.1 36.7,17.2 30.1,27.9", false);
  // A sliver thinner than a pixel along a diagonal.
  AddContour(c.drawer, "2.5,30.5 20.5,45.5 20.6,45.5", true);
  c.drawer.RasterizeSave(nullptr);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  for (int64_t y = 0; y < 48; ++y) {
    for (int64_t x = 0; x < 64; ++x) {
      const format::RGBA p = PixelOf(frame, x, y);
      ASSERT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
    }
  }
  // The sliver's long edge from (2, 30) to (20, 45): every pixel of its
  // Bresenham line is set.
  for (int64_t x = 2; x <= 20; ++x) {
    // Integer rounding for a line with dx 18 and dy 15, where halves round up. At x = 8 this gives
    // (180 + 18) / 36 = 5, so the pixel is at y 35.
    const int64_t y = 30 + (2 * (x - 2) * 15 + 18) / 36;
    EXPECT_EQ(PixelOf(frame, x, y), kWhite) << x << "," << y << " " << Keep(frame, "HardEdges");
  }
}

TEST(RasterizeSave, ThresholdFollowsTheAntiAliasing) {
  struct Case {
    bool antiAlias;
    float threshold;
    uint8_t edge;  // value of a half-covered edge pixel afterwards
  };
  // The right edge at 15.5 leaves pixel 15 half covered, about 128 with anti-aliasing. The
  // threshold is a percentage of 255: 60 % is 153 and 40 % is 102.
  const Case cases[] = {
      {true, 0, 128},    // soft edge kept
      {true, 60, 0},     // below 60 % of 255: dropped
      {true, 40, 128},   // above 40 %: kept
      {false, 0, 255},   // hard edges: snapped up (128 > 127)
      {false, 60, 255},  // no threshold after hard edges alone
  };
  for (const Case& k : cases) {
    auto job = SmallJob(20, 20);
    job->AntiAlias = k.antiAlias;
    job->AntiAliasThreshold = k.threshold;
    CapturingDrawer c(*job, 1);
    AddRect(c.drawer, 5, 5, 15.5f, 15, true);
    c.drawer.RasterizeSave(nullptr);
    const img::RGBAImage& frame = (*c.frames)[0].image;
    const uint8_t edge = PixelOf(frame, 15, 10).R;
    EXPECT_NEAR(edge, k.edge, 1) << k.antiAlias << " " << k.threshold;
    // The inside stays white under every setting.
    EXPECT_EQ(PixelOf(frame, 10, 10), kWhite);
  }
}

TEST(RasterizeSave, MidExposureWritesASecondThinnerFrame) {
  auto job = SmallJob(60, 60);
  job->ElephantMidExposure = 1;
  job->SupportLayerNumber = 2;
  CapturingDrawer c(*job, 2);
  AddRect(c.drawer, 10, 10, 50, 50, true);
  c.drawer.RasterizeSave(nullptr);
  // Layer 2 of two support layers, with mid-exposure on, saves a second frame named 2-1 after the
  // plain one.
  ASSERT_EQ(c.frames->size(), 2u);
  EXPECT_EQ((*c.frames)[0].path, "frames/2");
  EXPECT_EQ((*c.frames)[1].path, "frames/2-1");
  const img::RGBAImage& first = (*c.frames)[0].image;
  const img::RGBAImage& second = (*c.frames)[1].image;
  EXPECT_EQ(PixelOf(first, 12, 30), kWhite);
  // The 10 px blank outline takes 5 px off the solid.
  EXPECT_EQ(PixelOf(second, 13, 30), kBlack) << Keep(second, "MidExposure");
  EXPECT_EQ(PixelOf(second, 30, 46), kBlack);
  EXPECT_EQ(PixelOf(second, 16, 30), kWhite);
  EXPECT_EQ(PixelOf(second, 30, 30), kWhite);
  // The 40 by 40 square, less 5 pixels on each side, leaves 30 by 30.
  EXPECT_NEAR(CoveredArea(second), 30 * 30, 0.5);
  // Both passes count.
  EXPECT_EQ(job->Area->Layers[1].AreaCount, 2);
  // 3200 is twice the 40 by 40 square, so the second pass adds the full contour area again and not
  // the 30 by 30 it draws.
  EXPECT_FLOAT_EQ(c.drawer.TotalSolidArea, 3200);
}

TEST(RasterizeSave, MidExposureOnlyForSupportLayers) {
  struct Case {
    uint8_t midExposure;
    int64_t supportLayers, layer;
    size_t frames;
  };
  // Mid-exposure needs the flag and a layer no higher than SupportLayerNumber: layer 3 of 2
  // support layers gives one frame, so does a cleared flag, and layer 3 of 3 gives two.
  const Case cases[] = {{1, 2, 3, 1}, {0, 5, 3, 1}, {1, 3, 3, 2}};
  for (const Case& k : cases) {
    auto job = SmallJob(20, 20);
    job->ElephantMidExposure = k.midExposure;
    job->SupportLayerNumber = k.supportLayers;
    CapturingDrawer c(*job, k.layer);
    AddRect(c.drawer, 2, 2, 18, 18, true);
    EXPECT_EQ(c.drawer.IsMidExposure(), k.frames == 2);
    c.drawer.RasterizeSave(nullptr);
    EXPECT_EQ(c.frames->size(), k.frames);
  }
}

TEST(RasterizeSave, MultipleCopiesAreWrittenFromTheLastDown) {
  auto job = SmallJob(60, 20);
  job->BlankColor = {0, 0, 0, 180};
  job->MC.Count = 3;
  job->MC.StartX = 2;
  job->MC.StartY = 3;
  job->MC.Width = 6;
  job->MC.Height = 6;
  job->MC.X = {2, 22, 42};
  job->MC.Y = {3, 10, 3};
  // The model covers the 6 by 6 window at StartX, StartY; each copy is that window placed at its
  // MC.X, MC.Y.
  CapturingDrawer c(*job, 4);
  AddRect(c.drawer, 2, 3, 8, 9, true);
  c.drawer.RasterizeSave(nullptr);
  ASSERT_EQ(c.frames->size(), 3u);
  // The first frame saved, 4-2, holds only the last copy. Each later frame adds the copy before,
  // so plain 4 holds all three.
  EXPECT_EQ((*c.frames)[0].path, "frames/4-2");
  EXPECT_EQ((*c.frames)[1].path, "frames/4-1");
  EXPECT_EQ((*c.frames)[2].path, "frames/4");
  // Only R, G and B are cleared and copied; alpha stays as drawn: 255 on the
  // model, the blank's 180 elsewhere.
  auto alphaAt = [](int64_t x, int64_t y) -> uint8_t {
    return x >= 2 && x < 8 && y >= 3 && y < 9 ? 255 : 180;
  };
  struct Copy {
    int64_t x, y;
  };
  const Copy copies[] = {{2, 3}, {22, 10}, {42, 3}};
  for (size_t f = 0; f < 3; ++f) {
    const img::RGBAImage& frame = (*c.frames)[f].image;
    int64_t wrong = 0;
    for (int64_t y = 0; y < 20; ++y) {
      for (int64_t x = 0; x < 60; ++x) {
        bool inCopy = false;
        // Frame f holds the copies 2 - f ... 2.
        for (size_t i = 2 - f; i < 3; ++i) {
          inCopy |= x >= copies[i].x && x < copies[i].x + 6 && y >= copies[i].y &&
                    y < copies[i].y + 6;
        }
        const uint8_t v = inCopy ? 255 : 0;
        if (!(PixelOf(frame, x, y) == format::RGBA{v, v, v, alphaAt(x, y)})) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << (*c.frames)[f].path << " " << Keep(frame, "MultiCure" + std::to_string(f));
  }
  // Three 6 by 6 copies make 108 pixels and three areas.
  EXPECT_FLOAT_EQ(c.drawer.TotalSolidArea, 3 * 36);
  EXPECT_EQ(job->Area->Layers[3].AreaCount, 3);
}

TEST(RasterizeSave, CopyWindowReachingOutsideTheFrameIsClipped) {
  auto job = SmallJob(30, 10);
  job->MC.Count = 2;
  job->MC.StartX = 0;
  job->MC.StartY = 0;
  job->MC.Width = 6;
  job->MC.Height = 6;
  job->MC.X = {0, 27};
  // The second copy at (27, 7) has room for only 3 by 3 of its 6 by 6 window inside the 30 by 10
  // frame; that part is drawn and the rest is dropped.
  job->MC.Y = {0, 7};
  CapturingDrawer c(*job, 1);
  AddRect(c.drawer, 0, 0, 6, 6, true);
  c.drawer.RasterizeSave(nullptr);
  ASSERT_EQ(c.frames->size(), 2u);
  const img::RGBAImage& last = (*c.frames)[1].image;
  EXPECT_EQ(PixelOf(last, 29, 9), kWhite);
  EXPECT_EQ(PixelOf(last, 27, 7), kWhite);
  EXPECT_EQ(PixelOf(last, 26, 9), kBlack);
  EXPECT_EQ(PixelOf(last, 5, 5), kWhite);
}

TEST(RasterizeSave, FailedSaveFailsTheLayerAndKeepsItsStatistics) {
  auto job = SmallJob(20, 20);
  LayerDrawer d(*job, 1);
  // The save returns an Error; the statistics are still stored, and the layer lands in both the
  // failed and the faulty lists.
  d.SaveFrame = [](const std::string&, img::RGBAView, const std::string&) {
    return std::pair<int64_t, Error>{0, Error("disk full")};
  };
  AddRect(d, 2, 2, 12, 12, true);
  LogCapture log;
  d.RasterizeSave(nullptr);
  EXPECT_TRUE(
      log.Has(R"("module":"Renderer","level":"Error","msg":"PNG save failed disk full layer 1")"));
  EXPECT_EQ(job->Area->Layers[0].AreaCount, 1);
  // The output lacks this frame: the layer is failed, not merely faulty.
  EXPECT_EQ(job->State.FailedLayersSnapshot(), std::vector<int64_t>{1});
  EXPECT_EQ(job->State.FaultyLayersSnapshot(), std::vector<int64_t>{1});
}

TEST(RasterizeSave, NetworkTargetGetsFramesAndAreaData) {
  auto job = SmallJob(40, 40);
  job->NetworkSave = "http://printer:8080";
  CapturingDrawer c(*job, 7);
  std::vector<std::pair<std::string, std::string>> posts;
  c.drawer.PostFile = [&](const std::string& url, std::string body) {
    posts.emplace_back(url, std::move(body));
    return Error();
  };
  AddRect(c.drawer, 10, 10, 20, 20, true);
  c.drawer.RasterizeSave(nullptr);
  ASSERT_EQ(c.frames->size(), 1u);
  EXPECT_EQ((*c.frames)[0].prefix, "http://printer:8080");
  ASSERT_EQ(posts.size(), 1u);
  // The statistics go as JSON to the target plus /area/ and the layer number. The 10 by 10 square
  // gives 100 pixels and 0.25 mm2, so this job's pixel is 0.0025 mm2; the bounds stay in pixels.
  EXPECT_EQ(posts[0].first, "http://printer:8080/area/7");
  EXPECT_EQ(posts[0].second,
            R"({"TotalSolidArea":0.25,"LargestArea":0.25,"SmallestArea":0.25,"MinX":10,)"
            R"("MinY":10,"MaxX":20,"MaxY":20,"AreaCount":1})");

  c.drawer.PostFile = [](const std::string&, std::string) { return Error("refused"); };
  LogCapture log;
  // saveArea is called on its own to show that a refused post is logged under the WASM module
  // together with the error text.
  c.drawer.saveArea(c.drawer.layerInfo());
  EXPECT_TRUE(log.Has(R"("module":"WASM","level":"Error","msg":"Cannot transfer area data refused")"));
}

TEST(RasterizeSave, NoNetworkTargetNoUpload) {
  auto job = SmallJob(10, 10);
  CapturingDrawer c(*job, 1);
  bool posted = false;
  c.drawer.PostFile = [&](const std::string&, std::string) {
    posted = true;
    return Error();
  };
  c.drawer.RasterizeSave(nullptr);
  EXPECT_FALSE(posted);
  // Without a network target the frame's prefix stays empty as well.
  EXPECT_EQ((*c.frames)[0].prefix, "");
}

TEST(RasterizeSave, DebugDrawsTranslucentRandomColours) {
  auto job = SmallJob(40, 40);
  job->Debug = true;
  CapturingDrawer c(*job, 1);
  AddRect(c.drawer, 5, 5, 35, 35, true);
  c.drawer.RasterizeSave(nullptr);
  const img::RGBAImage& frame = (*c.frames)[0].image;
  // The fill is a colour of at most 199 per channel at alpha 51 over black:
  // no channel inside gets beyond 199 * 51 / 255, about 40.
  const format::RGBA inside = PixelOf(frame, 20, 20);
  EXPECT_LE(inside.R, 41);
  EXPECT_LE(inside.G, 41);
  EXPECT_LE(inside.B, 41);
  // The opaque outline (2 px wide) sits on the contour.
  const format::RGBA edge = PixelOf(frame, 5, 20);
  EXPECT_FALSE(edge == inside);
}

TEST(RasterizeSave, BrokenVerticesDoNotBreakTheFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = 3e38f;
  for (bool antiAlias : {true, false}) {
    auto job = SmallJob(30, 30);
    job->AntiAlias = antiAlias;
    CapturingDrawer c(*job, 1);
    c.drawer.AddPoint(nan, 5);
    c.drawer.AddPoint(5, 5);
    c.drawer.AddPoint(25, 5);
    c.drawer.AddPoint(25, 25);
    c.drawer.AddPoint(5, 25);
    c.drawer.CloseArea(true);
    // Vertices near the float limit must not break the frame either, and both the soft-edge and
    // the hard-edge paths are run.
    c.drawer.AddPoint(-huge, -huge);
    c.drawer.AddPoint(huge, -huge);
    c.drawer.AddPoint(huge, 2);
    c.drawer.CloseArea(true);
    c.drawer.RasterizeSave(nullptr);
    ASSERT_EQ(c.frames->size(), 1u);
    // Neither the NaN vertex nor the huge triangle may keep the square from being filled.
    EXPECT_EQ(PixelOf((*c.frames)[0].image, 15, 15), kWhite) << antiAlias;
  }
}

// A frame buffer used again is cleared only where its last layer drew; the
// layer drawn into it comes out as in a new frame, whatever was there
// (another layer, the blank colour, a buffer the lens swapped in).
TEST(RasterizeSave, ReusedBufferGivesTheFrameOfANewOne) {
  const format::RGBA blank{10, 20, 30, 200};
  auto pool = img::FramePool::New(1);
  // Draws one layer either into a fresh frame or into a buffer taken from the shared pool, and
  // returns the saved pixels for comparison.
  auto draw = [&](int64_t layer, bool pooled, auto&& contours) {
    auto job = SmallJob(60, 40);
    job->BlankColor = blank;
    CapturingDrawer c(*job, layer);
    if (pooled) c.drawer.Dest = pool->Take(60, 40);
    contours(c.drawer);
    c.drawer.RasterizeSave(nullptr);
    c.drawer.Dest = img::Frame();  // back to the pool
    return (*c.frames)[0].image.Pix;
  };
  auto big = [](LayerDrawer& d) { AddRect(d, 3.5f, 2.5f, 57.25f, 30.5f, true); };
  auto small = [](LayerDrawer& d) { AddRect(d, 40.5f, 25.5f, 50.25f, 37.75f, true); };
  auto none = [](LayerDrawer&) {};
  // Reference frames are drawn without the pool.
  const auto bigAlone = draw(1, false, big), smallAlone = draw(2, false, small),
             noneAlone = draw(3, false, none);
  // Each pooled draw follows a different layer drawn into the same buffer, so any pixels left
  // behind by the one before would show.
  EXPECT_EQ(draw(1, true, big), bigAlone);
  EXPECT_EQ(draw(2, true, small), smallAlone) << "the big layer is cleared away";
  EXPECT_EQ(draw(3, true, none), noneAlone);
  EXPECT_EQ(draw(1, true, big), bigAlone);
  {
    // Garbage that the frame says is everywhere.
    img::Frame f = pool->Take(60, 40);
    std::fill(f.bytes().begin(), f.bytes().end(), uint8_t{99});
    // The whole buffer is marked as drawn, so the next layer must clear all of it, not just where
    // it draws.
    f.DrawnEverywhere();
  }
  EXPECT_EQ(draw(2, true, small), smallAlone);
}

}  // namespace
}  // namespace zorv::layer
