/*
 * Keeps up to keep_ spare frame buffers behind one mutex: Take pops the last one given, and Give
 * stores a non-empty buffer while room remains.
 */
#include "slicer/renderer/frame_pool.h"

#include <utility>

namespace zorv::renderer {

std::vector<uint8_t> FramePool::Take() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return {};
  std::vector<uint8_t> frame = std::move(free_.back());
  free_.pop_back();
  return frame;
}

void FramePool::Give(std::vector<uint8_t> frame) {
  if (frame.empty()) return;
  std::lock_guard lock(mu_);
  if (free_.size() < keep_) free_.push_back(std::move(frame));
}

size_t FramePool::Size() const {
  std::lock_guard lock(mu_);
  return free_.size();
}

}  // namespace zorv::renderer
