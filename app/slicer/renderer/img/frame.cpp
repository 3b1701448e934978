#include "slicer/renderer/img/frame.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace zorv::img {
namespace {

// A buffer of size zero bytes. A large one is advised to the kernel for 2 MiB
// pages before it is first touched: a 4K frame is then faulted in with some
// sixteen faults instead of eight thousand (each costs about 12 us on virtual
// machines, more than the zero fill itself). Only advice: where the kernel
// has no such pages the buffer is the same, only slower to fault in.
std::vector<uint8_t> ZeroedBuffer(size_t size) {
  std::vector<uint8_t> bytes;
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size >= 2 * kHugePage) {
    bytes.reserve(size);
    const auto start = reinterpret_cast<uintptr_t>(bytes.data());
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + size) & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

Frame::~Frame() { giveBack(); }

Frame::Frame(Frame&& other) noexcept
    : Drawn(other.Drawn),
      bytes_(std::move(other.bytes_)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      bytesPerPixel_(other.bytesPerPixel_),
      home_(std::move(other.home_)) {
  other.bytes_.clear();
  other.Drawn = {};
}

Frame& Frame::operator=(Frame&& other) noexcept {
  if (this != &other) {
    giveBack();
    Drawn = std::exchange(other.Drawn, {});
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    bytesPerPixel_ = other.bytesPerPixel_;
    home_ = std::move(other.home_);
  }
  return *this;
}

void Frame::giveBack() {
  if (home_ && !bytes_.empty()) home_->give(std::move(bytes_), Drawn);
  bytes_.clear();
  home_.reset();
}

Frame Frame::Allocate(int64_t width_px, int64_t height_px, int bytesPerPixel) {
  Frame f;
  f.width_ = std::max<int64_t>(width_px, 0);
  f.height_ = std::max<int64_t>(height_px, 0);
  f.bytesPerPixel_ = bytesPerPixel == 1 ? 1 : 4;
  f.bytes_ = ZeroedBuffer(static_cast<size_t>(f.width_) * static_cast<size_t>(f.height_) *
                          static_cast<size_t>(f.bytesPerPixel_));
  f.DrawnEverywhere();
  return f;
}

std::shared_ptr<FramePool> FramePool::New(size_t keep) {
  return std::shared_ptr<FramePool>(new FramePool(keep));
}

namespace {

size_t SizeOf(int64_t width_px, int64_t height_px, int bytesPerPixel) {
  return static_cast<size_t>(std::max<int64_t>(width_px, 0)) *
         static_cast<size_t>(std::max<int64_t>(height_px, 0)) *
         static_cast<size_t>(bytesPerPixel);
}

}  // namespace

Frame FramePool::takeLocked(std::unique_lock<std::mutex>& lock, int64_t width_px,
                            int64_t height_px, int bytesPerPixel) {
  bytesPerPixel = bytesPerPixel == 1 ? 1 : 4;
  const size_t size = SizeOf(width_px, height_px, bytesPerPixel);
  Frame f;
  f.width_ = std::max<int64_t>(width_px, 0);
  f.height_ = std::max<int64_t>(height_px, 0);
  f.bytesPerPixel_ = bytesPerPixel;
  f.DrawnEverywhere();
  auto spare = [&] {
    return std::any_of(free_.begin(), free_.end(),
                       [size](const Spare& s) { return s.bytes.size() == size; });
  };
  // A buffer being made ahead comes sooner than a new one would.
  while (pending_ > 0 && !spare()) returned_.wait(lock);
  for (size_t i = free_.size(); i-- > 0;) {
    if (free_[i].bytes.size() == size) {
      f.bytes_ = std::move(free_[i].bytes);
      f.Drawn = free_[i].drawn;
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (size > 0) ++out_;
  lock.unlock();
  // A new buffer is faulted in outside the lock; nothing is known of it.
  if (f.bytes_.size() != size) {
    f.bytes_ = ZeroedBuffer(size);
    f.DrawnEverywhere();
  }
  if (size > 0) f.home_ = shared_from_this();
  return f;
}

void FramePool::Prefill(int64_t width_px, int64_t height_px, size_t count,
                        std::stop_token stop, int bytesPerPixel) {
  const int64_t w = std::max<int64_t>(width_px, 0), h = std::max<int64_t>(height_px, 0);
  const size_t size = SizeOf(w, h, bytesPerPixel == 1 ? 1 : 4);
  if (size == 0) return;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      size_t cap = std::min(count, keep_);
      if (limit_ > 0) cap = std::min(cap, limit_);
      if (free_.size() + out_ + pending_ >= cap) return;
      ++pending_;
    }
    std::vector<uint8_t> bytes;
    if (!stop.stop_requested()) {
      try {
        bytes = ZeroedBuffer(size);
      } catch (const std::bad_alloc&) {
        bytes.clear();  // the layers make their own, or fail on their own
      }
    }
    const bool made = !bytes.empty();
    {
      std::lock_guard lock(mu_);
      --pending_;
      // All zero: nothing is known to be the blank colour.
      if (made) free_.push_back(Spare{std::move(bytes), PixelRect{0, 0, w, h}});
    }
    returned_.notify_all();
    if (!made) return;
  }
}

Frame FramePool::Take(int64_t width_px, int64_t height_px, int bytesPerPixel) {
  std::unique_lock lock(mu_);
  return takeLocked(lock, width_px, height_px, bytesPerPixel);
}

void FramePool::SetLimit(size_t frames) {
  std::lock_guard lock(mu_);
  limit_ = frames;
  returned_.notify_all();
}

size_t FramePool::Limit() const {
  std::lock_guard lock(mu_);
  return limit_;
}

Frame FramePool::TakeInOrder(int64_t width_px, int64_t height_px, int64_t order,
                             const std::atomic<bool>* stop, int bytesPerPixel) {
  std::unique_lock lock(mu_);
  const auto me = waiting_.insert(order);
  auto mayTake = [&] {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return true;
    return (limit_ == 0 || out_ < limit_) && *waiting_.begin() == order;
  };
  while (!mayTake()) returned_.wait_for(lock, std::chrono::milliseconds(20));
  waiting_.erase(me);
  returned_.notify_all();  // the next lowest may be able to go too
  return takeLocked(lock, width_px, height_px, bytesPerPixel);
}

void FramePool::give(std::vector<uint8_t> bytes, PixelRect drawn) {
  std::lock_guard lock(mu_);
  if (out_ > 0) --out_;
  if (free_.size() < keep_) free_.push_back(Spare{std::move(bytes), drawn});
  returned_.notify_all();
}

size_t FramePool::Out() const {
  std::lock_guard lock(mu_);
  return out_;
}

size_t FramePool::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

size_t FramePool::Size() const {
  std::lock_guard lock(mu_);
  return free_.size();
}

}  // namespace zorv::img
