#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file.h"
#include "slicer/renderer/img/png/writer.h"

namespace zorv::img {

// Writes to a file through a 4096-byte buffer: the small chunk headers are
// gathered, large pieces go straight to the file. Errors name the file.
class BufferedFileWriter final : public png::Writer {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit BufferedFileWriter(File& file) : file_(file) {}

  Error Write(std::span<const uint8_t> data) override;
  Error Flush();

 private:
  File& file_;
  uint8_t buffer_[kBufferSize];
  size_t used_ = 0;
};

}  // namespace zorv::img
