#include "slicer/renderer/img/frame.h"

#include <gtest/gtest.h>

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

// A frame may outlive every other holder of its pool.
TEST(FramePool, FramesKeepTheirPoolAlive) {
  Frame f;
  {
    auto pool = FramePool::New(1);
    f = pool->Take(2, 2);
  }
  f = Frame();  // gives back to a pool only this frame still held
  SUCCEED();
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

}  // namespace
}  // namespace zorv::img
