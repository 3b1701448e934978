/*
 * Tests FramePool, which keeps given non-empty buffers up to its limit and hands them back from
 * Take, or an empty vector when it holds none.
 */
#include "slicer/renderer/frame_pool.h"

#include <gtest/gtest.h>

namespace zorv::renderer {
namespace {

TEST(FramePool, ReusesBuffersUpToItsLimit) {
  FramePool pool(2);
  EXPECT_TRUE(pool.Take().empty());
  std::vector<uint8_t> a(16, 1), b(16, 2), c(16, 3);
  const uint8_t* da = a.data();
  pool.Give(std::move(a));
  pool.Give(std::move(b));
  pool.Give(std::move(c));  // beyond the limit: freed
  EXPECT_EQ(pool.Size(), 2u);
  // Only a and b are held, and the second Take returns a's storage, so this first Take hands back
  // b: last given, first taken.
  std::vector<uint8_t> got = pool.Take();
  EXPECT_EQ(got.size(), 16u);
  got = pool.Take();
  EXPECT_EQ(got.data(), da) << "the very buffer that was given, not a copy";
  EXPECT_TRUE(pool.Take().empty());
}

TEST(FramePool, EmptyBuffersAreNotKept) {
  FramePool pool(4);
  pool.Give({});
  EXPECT_EQ(pool.Size(), 0u);
}

}  // namespace
}  // namespace zorv::renderer
