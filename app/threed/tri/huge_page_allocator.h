#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zorv::tri {

// Asks the kernel to back the 2 MB-aligned part of a fresh block with huge
// pages (it does nothing for blocks below a few megabytes).
void AdviseHugePages(void* p, size_t bytes);

// An allocator for large tables that are probed at random, like the vertex
// de-duplication map: with 4 KB pages nearly every probe into a table of
// tens of megabytes also misses the TLB and first touches cost one fault
// per page. Memory comes from malloc, so it mixes freely with the rest.
template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    AdviseHugePages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace zorv::tri
