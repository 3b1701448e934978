/*
 * Checks LayerWorkers, which hands each layer's drawer to a throttled worker that renders it,
 * saves the frame and reports progress through the engine. Also checks NewAreaStatistics, which
 * sets up area records for each layer on the job. The tests swap each drawer's SaveFrame for a
 * lambda that counts frames or throws. They then wait on the workers and on the global balance
 * pool before checking progress, faulty layers and pending work.
 */
#include "slicer/format/contour/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "test_job.h"

namespace zorv::contour {
namespace {

struct Fixture {
  test::Job o;
  std::unique_ptr<renderer::Engine> engine;
  Fixture() {
    o.PWidth = o.PHeight = 32;
    o.XPixelSize = o.YPixelSize = 0.1;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    // Engine::New's error is dropped and only the engine is kept.
    engine = renderer::Engine::New(o).first;
  }
};

TEST(LayerWorkers, RendersEachLayerOnAThrottledWorkerAndReportsProgress) {
  Fixture f;
  std::vector<std::pair<int64_t, int64_t>> progress;
  f.engine->Progress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
  std::atomic<int> saved{0};
  {
    LayerWorkers w(*f.engine, "TEST");
    w.SetTotal(3);
    for (int64_t n = 1; n <= 3; ++n) {
      auto d = w.NewLayer(n);
      d->AddPoint(1, 1);
      d->AddPoint(20, 1);
      d->AddPoint(20, 20);
      d->CloseArea(true);
      // Counts only frames rendered at the 32-pixel frame width.
      d->SaveFrame = [&](const std::string&, img::RGBAView frame, const std::string&) {
        saved += frame.Width == 32 ? 1 : 0;
        return std::pair<int64_t, Error>{0, Error()};
      };
      w.Start(std::move(d));
    }
    w.Wait();
  }
  // Waiting on the workers is followed by draining the global balance pool, so Pending is 0 before
  // it is checked.
  balance::WorkerWait();
  EXPECT_EQ(saved, 3);
  EXPECT_EQ(balance::Global().Pending(), 0);
  // One (done, total) report per layer, with the total set by SetTotal(3).
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(f.o.State.FaultyLayersSnapshot().empty());
}

TEST(LayerWorkers, AFailureInAWorkerMarksItsLayerFaultyAndFreesTheSlot) {
  Fixture f;
  test::LogCapture log;
  {
    LayerWorkers w(*f.engine, "TEST");
    for (int64_t n : {4, 5}) {
      auto d = w.NewLayer(n);
      if (n == 4) {
        // Layer 4's save throws; the worker must catch it, log it under "TEST", mark layer 4
        // faulty, and still let layer 5 finish.
        d->SaveFrame = [](const std::string&, img::RGBAView, const std::string&) -> std::pair<int64_t, Error> {
          throw std::runtime_error("disk on fire");
        };
      } else {
        d->SaveFrame = [](const std::string&, img::RGBAView, const std::string&) {
          return std::pair<int64_t, Error>{0, Error()};
        };
      }
      w.Start(std::move(d));
    }
  }  // the destructor joins the workers
  balance::WorkerWait();
  EXPECT_EQ(f.o.State.FaultyLayersSnapshot(), (std::vector<int64_t>{4}));
  EXPECT_EQ(balance::Global().Pending(), 0);
  EXPECT_TRUE(log.Has("TEST", "Error", "Layer could not be rendered 4 disk on fire")) << log.All();
}

TEST(NewAreaStatistics, OneEntryPerLayer) {
  test::Job o;
  o.PlateID = 9;
  o.OutputPath = "frames";
  NewAreaStatistics(o, 3);
  ASSERT_TRUE(o.Area);
  EXPECT_EQ(o.Area->Layers.size(), 3u);
  EXPECT_EQ(o.Area->PlateID, 9);
  // LayerPath joins the output folder and "<layer>.png".
  EXPECT_EQ(o.Area->LayerPath(2), "frames/2.png");
}

}  // namespace
}  // namespace zorv::contour
