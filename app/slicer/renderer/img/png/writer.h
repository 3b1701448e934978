#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace zorv::png {

// Where encoded bytes go. Called once per chunk piece, never per pixel.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::span<const uint8_t> data) = 0;
};

// Collects the encoded bytes in memory.
class MemoryWriter final : public Writer {
 public:
  Error Write(std::span<const uint8_t> data) override {
    Bytes.insert(Bytes.end(), data.begin(), data.end());
    return {};
  }

  std::vector<uint8_t> Bytes;
};

}  // namespace zorv::png
