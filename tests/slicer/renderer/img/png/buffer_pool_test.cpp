/*
 * Exercises the shared pool of encoder buffers: how many idle buffers it keeps, the order it hands
 * them back in, and whether encoders on several threads that borrow from one pool still write PNGs
 * that decode to their frames.
 */
#include "slicer/renderer/img/png/buffer_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frames_helpers.h"
#include "png_test_util.h"

namespace zorv::png {
namespace {

TEST(SharedBufferPoolTest, KeepsUpToItsLimitAndHandsBuffersBack) {
  SharedBufferPool pool(2);
  EXPECT_EQ(pool.Get(), nullptr);
  EncoderBufferPtr a = NewEncoderBuffer(), b = NewEncoderBuffer(), c = NewEncoderBuffer();
  const EncoderBuffer* first = a.get();
  pool.Put(std::move(a));
  pool.Put(std::move(b));
  pool.Put(std::move(c));  // over the limit: freed
  pool.Put(nullptr);
  // Only a and b are kept, because c went over the limit and nullptr is not stored.
  EXPECT_EQ(pool.Idle(), 2u);
  EXPECT_NE(pool.Get(), nullptr);
  // The buffer put in last comes out first, so a, put in first, comes out second.
  EXPECT_EQ(pool.Get().get(), first);
  EXPECT_EQ(pool.Get(), nullptr);
}

TEST(SharedBufferPoolTest, ThreadsSharingThePoolEncodeCorrectly) {
  SharedBufferPool pool(3);
  const img::RGBAImage frames[] = {testing::HoneycombFrame(300, 200),
                                   testing::SmallPartFrame(97, 41), testing::NoiseFrame(64, 64, 3),
                                   testing::LargePartFrame(512, 128)};
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const img::RGBAImage& frame = frames[(t + i) % 4];
        Encoder encoder;
        encoder.Compressor = Compressor::kRuns;
        encoder.BufferPool = &pool;
        MemoryWriter out;
        // A failed encode counts against the thread, as does a decode that differs from the
        // frame's expected RGB.
        if (encoder.Encode(out, frame.View())) {
          ++failures[size_t(t)];
          continue;
        }
        auto rgb = testing::SpngDecode(out.Bytes, SPNG_FMT_RGB8);
        if (!rgb || rgb->Pix != testing::ExpectedRGB(frame.View())) ++failures[size_t(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  // After the joins, at least one buffer must have come back and no more than the limit of three
  // may sit idle.
  EXPECT_LE(pool.Idle(), 3u);
  EXPECT_GE(pool.Idle(), 1u);
}

}  // namespace
}  // namespace zorv::png
