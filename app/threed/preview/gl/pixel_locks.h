#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace zorv::gl {

// A fixed set of 256 locks striped over the picture: pixel (x, y) is guarded
// by lock (x + y) mod 256. A lock is held only for a depth read or a
// depth-and-colour write, a few nanoseconds, so a spin lock is cheaper than a
// mutex call; each lock has its own cache line so that workers drawing
// different pixels do not contend on shared lines.
class PixelLocks {
 public:
  static constexpr int kCount = 256;

  class Guard {
   public:
    explicit Guard(std::atomic<bool>& flag) : flag_(flag) {
      while (flag_.exchange(true, std::memory_order_acquire)) {
        while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
    }
    ~Guard() { flag_.store(false, std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::atomic<bool>& flag_;
  };

  // Locks the stripe of pixel (x, y) for the guard's lifetime.
  [[nodiscard]] Guard Lock(int64_t x, int64_t y) {
    return Guard(locks_[static_cast<size_t>(x + y) % kCount].flag);
  }

 private:
  struct alignas(64) Slot {
    std::atomic<bool> flag{false};
  };
  std::array<Slot, kCount> locks_;
};

}  // namespace zorv::gl
