#pragma once

#include <atomic>

namespace zorv::gl {

// Asks a render to stop. One flag belongs to one render (shared by its
// context and whoever may abandon it), so stopping one render never stops
// another. Workers read it before every triangle.
class StopFlag {
 public:
  void Terminate(bool value) { stop_.store(value, std::memory_order_release); }
  bool IsTerminated() const { return stop_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stop_{false};
};

}  // namespace zorv::gl
