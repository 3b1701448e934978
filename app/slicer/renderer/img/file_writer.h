#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/img/png/writer.h"

namespace zorv::img {

// Owner of a POSIX file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now and reports what close says (a late write-back failure).
  Error Close(const std::string& path);

 private:
  int fd_ = -1;
};

// Writes to a file through a 4096-byte buffer: the small chunk headers are
// gathered, large pieces go straight to the file. Errors name the file.
class BufferedFileWriter final : public png::Writer {
 public:
  static constexpr size_t kBufferSize = 4096;

  BufferedFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  Error Write(std::span<const uint8_t> data) override;
  Error Flush();

 private:
  Error writeAll(std::span<const uint8_t> data);

  int fd_;
  std::string path_;
  uint8_t buffer_[kBufferSize];
  size_t used_ = 0;
};

// "<op> <path>: <reason of errno>", the form every file error here takes.
Error FileError(std::string_view op, const std::string& path, int errnum);

}  // namespace zorv::img
