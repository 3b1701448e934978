#pragma once

#include <cstdint>
#include <span>

namespace zorv::png {

// Receives a compressed stream piece by piece (a few times per block).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(std::span<const uint8_t> data) = 0;
};

}  // namespace zorv::png
