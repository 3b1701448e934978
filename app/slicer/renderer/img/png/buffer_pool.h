#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "slicer/renderer/img/png/encoder.h"

namespace zorv::png {

// A pool shared by many threads: keeps up to maxKept idle buffers, so a
// series of encodings on a few worker threads reuses the same memory instead
// of faulting fresh pages in for every frame.
class SharedBufferPool final : public EncoderBufferPool {
 public:
  explicit SharedBufferPool(size_t maxKept) : maxKept_(maxKept) {}

  EncoderBufferPtr Get() override;
  void Put(EncoderBufferPtr buffer) override;

  size_t Idle() const;

 private:
  mutable std::mutex mu_;
  std::vector<EncoderBufferPtr> idle_;
  size_t maxKept_;
};

}  // namespace zorv::png
