#include "zorvslicer/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(InterruptWatch, FirstSignalAsksTheRunToStop) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    InterruptWatch w;
    std::atomic<int> stops{0};
    w.OnStop([&] { ++stops; });
    EXPECT_FALSE(w.Interrupted());
    ::kill(::getpid(), sig);
    ASSERT_TRUE(WaitFor([&] { return w.Interrupted(); })) << sig;
    EXPECT_TRUE(WaitFor([&] { return stops.load() == 1; }));
    w.Finished();
  }
}

// The child is forked from this single-threaded test, so it shares the
// scratch folder's name with the parent.
class InterruptDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// A run that does not wind down within the grace period is ended with 130
// after its forced clean-up.
TEST_F(InterruptDeathTest, SlowRunIsEndedAfterTheGracePeriod) {
  testing::ScratchDir dir;
  const std::string mark = dir / "cleaned";
  EXPECT_EXIT(
      {
        InterruptWatch w(100ms);
        w.OnForcedExit([&] { testing::WriteFile(mark, "yes"); });
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(10s);  // a job that does not stop
        std::exit(0);
      },
      ::testing::ExitedWithCode(kInterruptedStatus), "");
  EXPECT_EQ(testing::ReadFile(mark), "yes");
}

TEST_F(InterruptDeathTest, SecondSignalEndsTheRunAtOnce) {
  testing::ScratchDir dir;
  const std::string mark = dir / "cleaned";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        InterruptWatch w(std::chrono::hours(1));
        w.OnForcedExit([&] { testing::WriteFile(mark, "yes"); });
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(10s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(kInterruptedStatus), "");
  EXPECT_EQ(testing::ReadFile(mark), "yes");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Once the output is complete, one signal changes nothing (not even after
// the grace period: tidying up may take long), and a second one ends the
// run at once, with its forced clean-up, as done: status 0.
TEST_F(InterruptDeathTest, AfterTheOutputIsCompleteASecondSignalEndsItAsDone) {
  testing::ScratchDir dir;
  const std::string mark = dir / "cleaned";
  EXPECT_EXIT(
      {
        InterruptWatch w(50ms);
        w.OnForcedExit([&] { testing::WriteFile(mark, "yes"); });
        w.Finished();
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(400ms);  // well past the grace period
        if (testing::ReadFile(mark) == "yes") std::exit(3);  // ended by one signal
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(10s);
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::ReadFile(mark), "yes");
}

}  // namespace
}  // namespace zorv::zorvslicer
