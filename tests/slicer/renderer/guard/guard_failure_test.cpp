// A failure inside the guard (here: no memory for a frame's squares) is a
// warning about the check, never a failure of the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "log_capture.h"
#include "slicer/renderer/guard/guard.h"
#include "test_job.h"

namespace {
// The next allocation of this thread fails, as it does when memory runs out.
thread_local bool failAllocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (failAllocations) {
    failAllocations = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is the
// matching release; the compiler cannot see the pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zorv::guard {
namespace {

img::Frame Solid(int64_t w, int64_t h, bool solid) {
  img::Frame f = img::Frame::Allocate(w, h);
  auto b = f.bytes();
  for (size_t i = 0; i < b.size(); i += 4) {
    b[i] = b[i + 1] = b[i + 2] = solid ? 255 : 0;
    b[i + 3] = 255;
  }
  return f;
}

TEST(GuardFailure, IsAWarningAndMarksTheListIncomplete) {
  test::Job o;
  o.PWidth = 32;
  o.PHeight = 32;
  o.XRes = 200;  // squares of 4 pixels
  o.FillColor = {255, 255, 255, 255};
  o.BlankColor = {0, 0, 0, 255};
  test::LogCapture log;
  Guard g(o, 3);
  EXPECT_TRUE(g.Complete());
  g.Validate(1, Solid(32, 32, false));
  img::Frame second = Solid(32, 32, true);
  failAllocations = true;
  EXPECT_NO_THROW(g.Validate(2, std::move(second)));
  failAllocations = false;
  g.Validate(3, Solid(32, 32, true));
  EXPECT_FALSE(g.Complete());
  EXPECT_TRUE(log.Has("Guard", "Warning", "Validation failed")) << log.All();
  // Layer 2 starts an overhang over the empty layer 1, but its squares were
  // never made: the list lacks it, and says so through Complete.
  EXPECT_TRUE(g.Faulty().empty());
}

TEST(GuardFailure, AMeterThatCannotMeasureIsNotUsed) {
  test::Job o;
  o.PWidth = 32;
  o.PHeight = 32;
  o.XRes = 200;
  o.FillColor = {255, 255, 255, 255};
  o.BlankColor = {0, 0, 0, 255};
  Guard g(o, 2);
  SquareMeter meter = g.NewMeter();
  failAllocations = true;
  meter.Begin(32, 32, img::PixelRect{0, 0, 32, 32}, 4);
  failAllocations = false;
  EXPECT_FALSE(meter.Complete());
  EXPECT_FALSE(meter.Measured(32, 32, img::PixelRect{0, 0, 32, 32}));
  // The guard reads the frame itself then, and finds the overhang.
  g.Validate(1, Solid(32, 32, false), &meter);
  g.Validate(2, Solid(32, 32, true));
  EXPECT_TRUE(g.Complete());
  EXPECT_EQ(g.Faulty(), std::vector<int64_t>{2});
}

}  // namespace
}  // namespace zorv::guard
