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
  EXPECT_EQ(RenderThreadsRunning(), 0);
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
// must have let go of the store and of the folder: its thread has ended, so
// nothing reads the store (freed right away: a late read is a use after
// free, which the sanitizer build reports) or writes to the folder any more.
TEST(RenderWithTimeout, AbandonedRenderStopsBeforeTheCallReturns) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  const Request r = RequestFor(*slow, dir / "3d.png");

  const bool finished = RenderWithTimeout(500ms, r, 50ms);
  EXPECT_EQ(RenderThreadsRunning(), 0) << "the render thread outlived the call";
  slow.reset();

  EXPECT_FALSE(finished);
  EXPECT_TRUE(dir.Entries().empty());
}

// A stopped job's picture is given up at once, while it draws: neither the
// limit nor the grace (ten minutes each) is waited, the render has ended
// when the call returns, and it wrote nothing.
TEST(RenderWithTimeout, CancelStopsTheRenderWithoutWaitingTheLimit) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::atomic<bool> returned{false};
  std::thread canceller([&] {
    // Once the render thread runs (or, wrongly, the call is over).
    while (RenderThreadsRunning() == 0 && !returned.load()) std::this_thread::yield();
    cancel = true;
  });
  const bool finished = RenderWithTimeout(600s, RequestFor(*slow, dir / "3d.png"), 600s, &cancel);
  returned = true;
  EXPECT_EQ(RenderThreadsRunning(), 0);
  canceller.join();
  slow.reset();
  EXPECT_FALSE(finished);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(RenderWithTimeout, RenderAbandonedBeforeItStartsDrawsNothing) {
  std::unique_ptr<Model> slow = SlowModel();
  TempDir dir;
  EXPECT_FALSE(RenderWithTimeout(0ms, RequestFor(*slow, dir / "3d.png"), 0ms));
  EXPECT_EQ(RenderThreadsRunning(), 0);
  slow.reset();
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
  EXPECT_EQ(RenderThreadsRunning(), 0);
  EXPECT_EQ(fast.Entries(), std::vector<std::string>{"3d.png"});
  EXPECT_GT(testing::ReadPicture(fast / "3d.png").DrawnPixels(), 1000);
}

}  // namespace
}  // namespace zorv::preview
