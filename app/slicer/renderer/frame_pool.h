#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace zorv::renderer {

// Frame buffers handed from finished layers to new ones. A 4K frame is 33 MB;
// allocating it afresh for every layer costs a zero fill and some eight
// thousand page faults before a pixel is drawn. Reused, its memory is
// already mapped and sized, and the drawer only clears it. Holds at most
// `keep` buffers; more are freed. Safe to use from any thread.
class FramePool {
 public:
  explicit FramePool(size_t keep) : keep_(keep) {}

  // A buffer from the pool, or an empty one when none is left.
  std::vector<uint8_t> Take();
  // Gives a buffer back (an empty one is dropped).
  void Give(std::vector<uint8_t> frame);

  size_t Size() const;

 private:
  const size_t keep_;
  mutable std::mutex mu_;
  std::vector<std::vector<uint8_t>> free_;
};

}  // namespace zorv::renderer
