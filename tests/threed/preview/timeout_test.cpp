#include "threed/preview/timeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "mesh_helpers.h"
#include "picture_helpers.h"

namespace zorv::preview {
namespace {

using namespace std::chrono_literals;
using testing::Model;
using testing::TempDir;

Request RequestFor(const Model& m, const std::string& path) {
  Request r;
  r.Store = &m.Store;
  r.Bounds = m.Bounds;
  r.Path = path;
  return r;
}

// A cube drawn 2000 times over: drawing it takes far longer than the limits
// used below (each copy shades about two million pixels), and the workers
// read the store again before every triangle.
std::unique_ptr<Model> SlowModel() {
  return std::make_unique<Model>(testing::Box({-10, -10, 0}, {10, 10, 20}, 2000));
}

TEST(RenderWithTimeout, RenderWithinTheLimitReturnsTrueWithThePicture) {
  const Model cube = testing::Box({-10, -10, 0}, {10, 10, 20});
  TempDir dir;
  EXPECT_TRUE(RenderWithTimeout(60s, RequestFor(cube, dir / "3d.png")));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"3d.png"});
  EXPECT_GT(testing::ReadPicture(dir / "3d.png").DrawnPixels(), 1000);
}

TEST(RenderWithTimeout, FailureInsideCountsAsFinished) {
  const Model cube = testing::Box({-10, -10, 0}, {10, 10, 20});
  TempDir dir;
  Request r = RequestFor(cube, dir / "3d.png");
  r.Bounds = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(RenderWithTimeout(60s, r));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dir.Entries().empty());
}

// The render is abandoned while it draws. When the call returns, the render
// must have let go of the store and of the folder: the store is freed right
// away (a late read is a use after free, which the sanitizer build reports)
// and the folder must stay empty afterwards.
TEST(RenderWithTimeout, AbandonedRenderStopsBeforeTheCallReturns) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  const Request r = RequestFor(*slow, dir / "3d.png");

  const auto start = std::chrono::steady_clock::now();
  const bool finished = RenderWithTimeout(500ms, r, 50ms);
  const auto took = std::chrono::steady_clock::now() - start;
  slow.reset();

  EXPECT_FALSE(finished);
  EXPECT_GE(took, 550ms);  // the limit and the whole grace
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(dir.Entries().empty());
}

// A stopped job's picture is given up at once: the call returns well before
// the limit, the render has ended and wrote nothing.
TEST(RenderWithTimeout, CancelStopsTheRenderWithoutWaitingTheLimit) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const bool finished = RenderWithTimeout(600s, RequestFor(*slow, dir / "3d.png"), 600s, &cancel);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  slow.reset();
  EXPECT_FALSE(finished);
  EXPECT_LT(took, 300s) << "neither the limit nor the grace was waited";
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(RenderWithTimeout, RenderAbandonedBeforeItStartsDrawsNothing) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  EXPECT_FALSE(RenderWithTimeout(0ms, RequestFor(*slow, dir / "3d.png"), 0ms));
  slow.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(dir.Entries().empty());
}

// Abandoning one render must not stop another that runs at the same time.
TEST(RenderWithTimeout, AbandoningOneRenderLeavesAnotherAlone) {
  std::unique_ptr<Model> slow = SlowModel();
  const Model cube = testing::Box({-10, -10, 0}, {10, 10, 20});
  TempDir stopped, fast;
  bool slowFinished = true, fastFinished = false;
  {
    std::jthread a([&] {
      slowFinished = RenderWithTimeout(300ms, RequestFor(*slow, stopped / "3d.png"), 20ms);
    });
    std::jthread b([&] { fastFinished = RenderWithTimeout(60s, RequestFor(cube, fast / "3d.png")); });
  }
  EXPECT_FALSE(slowFinished);
  EXPECT_TRUE(stopped.Entries().empty());
  EXPECT_TRUE(fastFinished);
  EXPECT_EQ(fast.Entries(), std::vector<std::string>{"3d.png"});
  EXPECT_GT(testing::ReadPicture(fast / "3d.png").DrawnPixels(), 1000);
}

}  // namespace
}  // namespace zorv::preview
