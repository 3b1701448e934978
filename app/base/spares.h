#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace zorv {

// Things one layer's worker hands on to the next: buffers and compressors
// that would otherwise be made again for every layer. Each layer runs on a
// thread of its own, so nothing kept per thread outlives its layer; these
// are kept for the job instead, a few of them (as many as run at once).
template <typename T>
class Spares {
 public:
  // A spare, or a new (empty) one when none is left.
  T Take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return T{};
    T t = std::move(free_.back());
    free_.pop_back();
    return t;
  }
  void Give(T t) {
    std::lock_guard lock(mu_);
    if (free_.size() < kKept) free_.push_back(std::move(t));
  }

 private:
  static constexpr size_t kKept = 16;
  std::mutex mu_;
  std::vector<T> free_;
};

}  // namespace zorv
