#include "slicer/renderer/img/png/buffer_pool.h"

namespace zorv::png {

EncoderBufferPtr SharedBufferPool::Get() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return nullptr;
  EncoderBufferPtr buffer = std::move(idle_.back());
  idle_.pop_back();
  return buffer;
}

void SharedBufferPool::Put(EncoderBufferPtr buffer) {
  if (!buffer) return;
  std::lock_guard lock(mu_);
  // Beyond the limit the buffer is freed (outside the lock would be nicer,
  // but a free is short next to an encoding).
  if (idle_.size() < maxKept_) idle_.push_back(std::move(buffer));
}

size_t SharedBufferPool::Idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace zorv::png
