#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zorv::renderer {

// Where the time of a job goes, summed over every layer worker (so the
// per-layer stages can add up to more than the wall time when workers run
// side by side). Nanoseconds; workers add to them concurrently.
struct StageTimes {
  std::atomic<int64_t> Load{0};    // from the engine's creation to the layer phase: load and sort
  std::atomic<int64_t> Slice{0};   // cutting layers into contours
  std::atomic<int64_t> Draw{0};    // drawing and correcting frames
  std::atomic<int64_t> Encode{0};  // encoding and writing frame files
  std::atomic<int64_t> Guard{0};   // measuring finished frames for the layer guard
  std::atomic<int64_t> Layers{0};  // wall time of the layer loop, until the last worker ended

  static double Seconds(const std::atomic<int64_t>& ns) {
    return static_cast<double>(ns.load(std::memory_order_relaxed)) * 1e-9;
  }
};

// Adds the time from its creation to its end to one stage.
class StageTimer {
 public:
  explicit StageTimer(std::atomic<int64_t>& to) : to_(to), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start_);
    to_.fetch_add(ns.count(), std::memory_order_relaxed);
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  std::atomic<int64_t>& to_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zorv::renderer
