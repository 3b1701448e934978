#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zorv::gl {

// Allocator for the context's large buffers (20 MB each at the preview's
// size). Blocks of 2 MB and more are aligned to 2 MB and offered to the
// kernel for huge pages: filling a fresh buffer then takes a few dozen page
// faults instead of ten thousand, which on virtual machines is most of the
// cost of a small preview. Where huge pages are not available the advice is
// ignored and ordinary pages are used.
template <typename T>
struct BufferAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t(2) << 20;

  BufferAllocator() = default;
  template <typename U>
  BufferAllocator(const BufferAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, bytes);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kHugePage) {
      ::operator delete(p, std::align_val_t(alignof(T)));
    } else {
      std::free(p);
    }
  }

  template <typename U>
  bool operator==(const BufferAllocator<U>&) const {
    return true;
  }
};

}  // namespace zorv::gl
