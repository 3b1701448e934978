#include "slicer/renderer/img/frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zorv::img {
namespace {

TEST(Frame, KnowsItsSizeAndOwnsItsBytes) {
  Frame f = Frame::Allocate(3, 2);
  EXPECT_EQ(f.width_px(), 3);
  EXPECT_EQ(f.height_px(), 2);
  EXPECT_EQ(f.bytes().size(), 24u);
  EXPECT_EQ(f.View().Width, 3);
  Frame g = std::move(f);
  EXPECT_TRUE(f.empty());  // NOLINT: the moved-from frame is empty, not half-shared
  EXPECT_EQ(f.width_px(), 0);
  EXPECT_EQ(g.bytes().size(), 24u);
}

// Grey frames hold a byte a pixel; the pool gives them out and takes them
// back like RGBA ones, and its prefilled buffers serve them.
TEST(FramePool, GreyFramesAreAQuarterOfTheBytes) {
  Frame f = Frame::Allocate(3, 2, 1);
  EXPECT_TRUE(f.grey());
  EXPECT_EQ(f.bytes().size(), 6u);
  EXPECT_EQ(f.View().BytesPerPixel, 1);
  Frame moved = std::move(f);
  EXPECT_EQ(moved.bytes_per_pixel(), 1);

  auto pool = FramePool::New(2);
  pool->Prefill(8, 4, 1, std::stop_token{}, 1);
  ASSERT_EQ(pool->Size(), 1u);
  Frame g = pool->TakeInOrder(8, 4, 1, nullptr, 1);
  EXPECT_EQ(pool->Size(), 0u) << "the prefilled buffer was used";
  EXPECT_EQ(g.bytes().size(), 32u);
  EXPECT_EQ(g.View().BytesPerPixel, 1);
  const uint8_t* bytes = g.bytes().data();
  g = Frame();
  Frame again = pool->Take(8, 4, 1);
  EXPECT_EQ(again.bytes().data(), bytes);
  EXPECT_TRUE(again.grey());
  EXPECT_FALSE(pool->Take(8, 4).grey());
}

// The last holder gives the buffer back: the next frame of that size gets
// the very same bytes, not a copy; another size gets new ones.
TEST(FramePool, BuffersComeBackWhenTheLastHolderDropsThem) {
  auto pool = FramePool::New(2);
  const uint8_t* first = nullptr;
  {
    Frame a = pool->Take(4, 4);
    first = a.bytes().data();
    Frame b = std::move(a);  // moved on: still one buffer, still out
    EXPECT_EQ(pool->Size(), 0u);
  }
  EXPECT_EQ(pool->Size(), 1u);
  Frame again = pool->Take(4, 4);
  EXPECT_EQ(again.bytes().data(), first);
  EXPECT_EQ(pool->Size(), 0u);
  Frame other = pool->Take(2, 2);
  EXPECT_NE(other.bytes().data(), first);
  EXPECT_EQ(other.bytes().size(), 16u);
}

TEST(FramePool, KeepsAtMostItsLimit) {
  auto pool = FramePool::New(2);
  {
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(pool->Take(8, 8));
  }
  EXPECT_EQ(pool->Size(), 2u);
}

// A frame may outlive every other holder of its pool: the pool lives on
// while the frame does, takes the buffer back, and goes with it.
TEST(FramePool, FramesKeepTheirPoolAlive) {
  Frame f;
  std::weak_ptr<FramePool> weak;
  {
    auto pool = FramePool::New(1);
    weak = pool;
    f = pool->Take(2, 2);
  }
  std::shared_ptr<FramePool> alive = weak.lock();
  ASSERT_NE(alive, nullptr) << "the pool went while a frame of it was out";
  EXPECT_EQ(alive->Out(), 1u);
  alive.reset();
  f = Frame();  // gives back to a pool only this frame still held
  EXPECT_TRUE(weak.expired()) << "the last frame let go of its pool";
}

TEST(FramePool, TakeAndDropFromManyThreads) {
  auto pool = FramePool::New(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pool] {
      for (int i = 0; i < 200; ++i) {
        Frame f = pool->Take(16, 16);
        f.bytes()[0] = static_cast<uint8_t>(i);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(pool->Size(), 4u);
}

// With a bound, takers wait; freed frames go to the lowest waiting order
// first, whatever order the takers came in.
TEST(FramePool, BoundedTakersAreServedLowestOrderFirst) {
  auto pool = FramePool::New(4);
  pool->SetLimit(1);
  Frame held = pool->TakeInOrder(4, 4, 1);
  EXPECT_EQ(pool->Out(), 1u);
  std::mutex mu;
  std::vector<int64_t> served;
  std::vector<std::thread> takers;
  for (int64_t order : {9, 5, 7}) {
    takers.emplace_back([&, order] {
      Frame f = pool->TakeInOrder(4, 4, order);
      std::lock_guard lock(mu);
      served.push_back(order);
    });
  }
  // All three wait: one frame is out and the bound is one.
  while (pool->Waiting() < 3) std::this_thread::yield();
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(served.empty());
  }
  held = Frame();  // give it back: 5, then 7, then 9 get it in turn
  for (auto& t : takers) t.join();
  EXPECT_EQ(served, (std::vector<int64_t>{5, 7, 9}));
  EXPECT_EQ(pool->Out(), 0u);
}

// A taker held by the bound is let go by a stop: it gets its frame over the
// bound (a stopping job must not wait for frames) while the other is still out.
TEST(FramePool, AStopEndsTheWait) {
  auto pool = FramePool::New(2);
  pool->SetLimit(1);
  Frame held = pool->TakeInOrder(4, 4, 1);
  std::atomic<bool> stop{false};
  std::atomic<bool> through{false};
  Frame got;
  std::thread taker([&] {
    got = pool->TakeInOrder(4, 4, 2, &stop);
    through = true;
  });
  while (pool->Waiting() == 0 && !through.load()) std::this_thread::yield();
  EXPECT_FALSE(through.load()) << "the bound did not hold the taker";
  stop = true;
  taker.join();
  EXPECT_EQ(got.width_px(), 4);
  EXPECT_EQ(got.bytes().size(), 64u);
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(pool->Out(), 2u) << "given over the bound";
  EXPECT_EQ(pool->Waiting(), 0u);
}

// A buffer goes back with the part its last frame drew, so the next drawer
// knows what to clear; a new buffer is unknown everywhere.
TEST(FramePool, DrawnPartTravelsWithTheBuffer) {
  auto pool = FramePool::New(2);
  {
    Frame a = pool->Take(10, 6);
    EXPECT_EQ(a.Drawn.X1, 10) << "new: everywhere";
    EXPECT_EQ(a.Drawn.Y1, 6);
    a.Drawn = {2, 1, 5, 3};
  }
  Frame again = pool->Take(10, 6);
  EXPECT_EQ(again.Drawn.X0, 2);
  EXPECT_EQ(again.Drawn.Y0, 1);
  EXPECT_EQ(again.Drawn.X1, 5);
  EXPECT_EQ(again.Drawn.Y1, 3);
  Frame other = pool->Take(10, 6);
  EXPECT_EQ(other.Drawn.X0, 0);
  EXPECT_EQ(other.Drawn.X1, 10);
  EXPECT_EQ(other.Drawn.Y1, 6);
}

// Buffers made ahead are counted with the frames out and stay within the
// pool's keep and limit; takes use them and they are unknown everywhere.
TEST(FramePool, PrefillStaysWithinKeepAndLimit) {
  struct Case {
    const char* name;
    size_t keep, limit, out, count, spares;
  };
  const Case cases[] = {
      {"as many as asked", 5, 0, 0, 3, 3},
      {"no more than kept", 2, 0, 0, 5, 2},
      {"no more than the limit", 5, 2, 0, 5, 2},
      {"frames out count", 5, 3, 2, 5, 1},
      {"nothing when the limit is out", 5, 2, 2, 5, 0},
  };
  for (const Case& c : cases) {
    auto pool = FramePool::New(c.keep);
    pool->SetLimit(c.limit);
    std::vector<Frame> out;
    for (size_t i = 0; i < c.out; ++i) out.push_back(pool->Take(8, 4));
    pool->Prefill(8, 4, c.count, {});
    EXPECT_EQ(pool->Size(), c.spares) << c.name;
    if (c.spares == 0) continue;
    Frame f = pool->Take(8, 4);
    EXPECT_EQ(pool->Size(), c.spares - 1) << c.name << ": the take used a spare";
    EXPECT_EQ(f.Drawn.X1, 8) << c.name;
    EXPECT_EQ(f.Drawn.Y1, 4) << c.name;
  }
}

TEST(FramePool, PrefillStopsWhenAsked) {
  auto pool = FramePool::New(5);
  std::stop_source stop;
  stop.request_stop();
  pool->Prefill(8, 4, 5, stop.get_token());
  EXPECT_EQ(pool->Size(), 0u);
}

// Takes racing a prefill on other threads each get a whole frame of the
// size asked, and the pool ends with no more buffers than it keeps.
TEST(FramePool, TakesWhilePrefilling) {
  auto pool = FramePool::New(4);
  std::jthread filler([pool](std::stop_token stop) { pool->Prefill(64, 32, 4, stop); });
  std::vector<std::jthread> takers;
  std::atomic<int> whole{0};
  for (int t = 0; t < 3; ++t) {
    takers.emplace_back([pool, &whole] {
      for (int i = 0; i < 20; ++i) {
        Frame f = pool->Take(64, 32);
        if (f.bytes().size() == 64u * 32u * 4u) ++whole;
      }
    });
  }
  takers.clear();
  filler.join();
  EXPECT_EQ(whole.load(), 60);
  EXPECT_LE(pool->Size(), 4u);
  EXPECT_EQ(pool->Out(), 0u);
}

}  // namespace
}  // namespace zorv::img
