#include "slicer/renderer/balance/throttle.h"

#include <chrono>

namespace zorv::balance {
namespace {
constexpr auto kRetry = std::chrono::milliseconds(10);
}

Throttle::Throttle(int64_t limit) : limit_(limit) {}

void Throttle::Add() {
  for (;;) {
    {
      std::shared_lock read(mu_);
      if (limit_ >= active_) {
        read.unlock();
        // The test is repeated under the write lock: without it, workers
        // that pass the read test together would all be admitted and the
        // bound would only hold loosely.
        std::unique_lock write(mu_);
        if (limit_ >= active_) {
          ++active_;
          // Both counters change under the write lock, so a stray Remove
          // can never see one without the other.
          std::lock_guard done(done_mu_);
          ++pending_;
          return;
        }
      }
    }
    // Woken by the next Remove, or tried again after the retry interval
    // (Remove and this wait do not share a lock, so a wake-up can be missed;
    // the interval bounds what that costs).
    std::unique_lock wait(freed_mu_);
    ++waiting_;
    freed_cv_.wait_for(wait, kRetry);
    --waiting_;
  }
}

void Throttle::Remove() {
  std::unique_lock write(mu_);
  if (active_ <= 0) {
    // A Remove without a matching Add; the completion counter is left alone.
    active_ = 0;
    return;
  }
  --active_;
  std::lock_guard done(done_mu_);
  if (pending_ > 0 && --pending_ == 0) done_cv_.notify_all();
  // A caller waiting for a slot need not sleep out its retry interval. Told
  // before the completion lock is let go: a Wait that returns then comes
  // after this call has stopped touching the throttle, so the throttle may
  // be destroyed (at exit, say) without racing a late notification.
  freed_cv_.notify_all();
}

void Throttle::Wait() {
  std::unique_lock lock(done_mu_);
  if (pending_ == 0) return;
  ++waiting_;
  done_cv_.wait(lock, [this] { return pending_ == 0; });
  --waiting_;
}

void Throttle::ResetActive() {
  std::unique_lock write(mu_);
  active_ = 0;
}

int64_t Throttle::Active() const {
  std::shared_lock read(mu_);
  return active_;
}

int64_t Throttle::Pending() const {
  std::lock_guard lock(done_mu_);
  return pending_;
}

Throttle& Global() {
  static Throttle throttle(static_cast<int64_t>(std::thread::hardware_concurrency()) + 1);
  return throttle;
}

void WorkerAdd() { Global().Add(); }
void WorkerRemove() { Global().Remove(); }
void WorkerWait() { Global().Wait(); }
void WorkerReset() { Global().ResetActive(); }

}  // namespace zorv::balance
