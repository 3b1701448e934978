#include "slicer/renderer/balance/throttle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zorv::balance {
namespace {

using namespace std::chrono_literals;

// Many threads race for slots; each records how many workers were inside at
// once. The bound must hold even when callers pass the admission test
// together.
TEST(Throttle, StressNeverAdmitsMoreThanLimitPlusOne) {
  for (int64_t limit : {0, 1, 3, 5}) {
    Throttle t(limit);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i) {
      threads.emplace_back([&] {
        for (int round = 0; round < 5; ++round) {
          t.Add();
          const int now = ++inside;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(1ms);
          --inside;
          t.Remove();
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(most.load(), limit + 1) << "limit " << limit;
    EXPECT_GE(most.load(), std::min<int64_t>(limit + 1, 2)) << "workers never overlapped";
    EXPECT_EQ(t.Active(), 0);
    EXPECT_EQ(t.Pending(), 0);
  }
}

// Until a caller is seen held by the throttle (or, wrongly, through),
// nothing else happens: the state after that point is what a test checks.
void AwaitHeldOr(const Throttle& t, const std::atomic<bool>& through) {
  while (t.Waiting() == 0 && !through.load()) std::this_thread::yield();
}

TEST(Throttle, AdmitsWhileActiveIsAtMostLimit) {
  Throttle t(2);
  t.Add();
  t.Add();
  t.Add();  // active was 2 == limit: still admitted
  EXPECT_EQ(t.Active(), 3);
  EXPECT_EQ(t.Waiting(), 0);

  std::atomic<bool> admitted{false};
  std::atomic<bool> freed{false};
  bool freedWhenAdmitted = false;
  std::thread blocked([&] {
    t.Add();
    freedWhenAdmitted = freed.load();
    admitted = true;
  });
  AwaitHeldOr(t, admitted);
  EXPECT_FALSE(admitted.load()) << "a fourth worker got in past limit + 1";
  EXPECT_EQ(t.Active(), 3);
  freed = true;
  t.Remove();
  blocked.join();
  EXPECT_TRUE(admitted.load());
  EXPECT_TRUE(freedWhenAdmitted) << "admitted before a slot was freed";
  EXPECT_EQ(t.Active(), 3);
  EXPECT_EQ(t.Waiting(), 0);
  for (int i = 0; i < 3; ++i) t.Remove();
  EXPECT_EQ(t.Active(), 0);
}

// Wait is held while any admitted worker is still running, through every
// Remove but the last.
TEST(Throttle, WaitReturnsOnlyAfterEveryAdmittedWorkerRemovedItself) {
  Throttle t(8);
  constexpr int kWorkers = 6;
  for (int i = 0; i < kWorkers; ++i) t.Add();  // admitted on this thread, as a job does
  std::atomic<int> removed{0};
  std::atomic<bool> returned{false};
  int removedWhenReturned = -1;
  std::thread waiter([&] {
    t.Wait();
    removedWhenReturned = removed.load();
    returned = true;
  });
  AwaitHeldOr(t, returned);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_FALSE(returned.load()) << "after " << i << " of " << kWorkers << " workers";
    workers.emplace_back([&] {
      ++removed;
      t.Remove();
    });
    if (i + 1 < kWorkers) {
      workers.back().join();
      // Woken by that Remove or not, the waiter is held again.
      AwaitHeldOr(t, returned);
    }
  }
  waiter.join();
  EXPECT_EQ(removedWhenReturned, kWorkers);
  EXPECT_EQ(t.Pending(), 0);
  EXPECT_EQ(t.Waiting(), 0);
  for (auto& w : workers) {
    if (w.joinable()) w.join();
  }
}

TEST(Throttle, WaitWithNothingAdmittedReturnsAtOnce) {
  Throttle t(1);
  t.Wait();
  EXPECT_EQ(t.Pending(), 0);
}

TEST(Throttle, RemoveWithoutAddKeepsCountAtZeroAndCounterUntouched) {
  Throttle t(4);
  t.Remove();
  t.Remove();
  EXPECT_EQ(t.Active(), 0);
  EXPECT_EQ(t.Pending(), 0);

  // With one real worker admitted, a stray Remove ends it (the throttle
  // cannot tell them apart); a second stray one must not go below zero or
  // disturb the counter.
  t.Add();
  t.Remove();
  t.Remove();
  EXPECT_EQ(t.Active(), 0);
  EXPECT_EQ(t.Pending(), 0);
  t.Wait();  // must not hang
}

TEST(Throttle, ResetActiveClearsTheActiveCount) {
  Throttle t(1);
  t.Add();
  t.Add();
  t.ResetActive();
  EXPECT_EQ(t.Active(), 0);
  // A new worker is admitted at once after the reset.
  t.Add();
  EXPECT_EQ(t.Active(), 1);
}

TEST(Throttle, GlobalLimitIsProcessorsPlusOne) {
  EXPECT_EQ(Global().Limit(), static_cast<int64_t>(std::thread::hardware_concurrency()) + 1);
}

TEST(Throttle, WorkerSlotFreesItsSlotWhenTheWorkerThrows) {
  const int64_t before = Global().Active();
  try {
    WorkerSlot slot;
    EXPECT_EQ(Global().Active(), before + 1);
    throw std::runtime_error("worker failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Global().Active(), before);
  WorkerWait();
  EXPECT_EQ(Global().Pending(), 0);
}

}  // namespace
}  // namespace zorv::balance
