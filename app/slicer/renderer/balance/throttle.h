#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace zorv::balance {

// Bounds how many worker tasks run at once. A worker is admitted while the
// active count is at most the limit, so at most limit + 1 workers run
// together. Every admitted worker is also counted on a completion counter
// that a job waits on before it returns.
class Throttle {
 public:
  explicit Throttle(int64_t limit);
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Blocks until the caller may run, then counts it: tried again when a
  // worker ends, and every 10 ms at the latest.
  void Add();
  // Ends one worker. A call without a matching Add leaves the active count at
  // 0 and the completion counter alone.
  void Remove();
  // Returns once every admitted worker has called Remove.
  void Wait();
  // Sets the active count to 0 (end of a job).
  void ResetActive();

  int64_t Limit() const { return limit_; }
  int64_t Active() const;
  int64_t Pending() const;  // admitted workers that have not called Remove yet
  // Callers blocked right now: in Add for want of a slot, or in Wait for
  // workers still pending. Lets a test know that a caller is held.
  int64_t Waiting() const { return waiting_.load(); }

 private:
  const int64_t limit_;
  mutable std::shared_mutex mu_;  // guards active_
  int64_t active_ = 0;

  std::mutex freed_mu_;  // for waiting on freed_cv_ only
  std::condition_variable freed_cv_;  // a worker ended

  mutable std::mutex done_mu_;  // guards pending_
  std::condition_variable done_cv_;
  int64_t pending_ = 0;

  std::atomic<int64_t> waiting_{0};
};

// The process-wide throttle: the limit is the number of logical processors
// + 1, fixed when first used.
Throttle& Global();

// Every worker task of the program is bracketed by these two calls.
void WorkerAdd();
void WorkerRemove();
// Waits on the completion counter of the process-wide throttle.
void WorkerWait();
// Sets the active count of the process-wide throttle to 0.
void WorkerReset();

// Holds one slot of the process-wide throttle for its lifetime, so a worker
// that throws still frees its slot.
class WorkerSlot {
 public:
  WorkerSlot() { WorkerAdd(); }
  ~WorkerSlot() { WorkerRemove(); }
  WorkerSlot(const WorkerSlot&) = delete;
  WorkerSlot& operator=(const WorkerSlot&) = delete;
};

}  // namespace zorv::balance
