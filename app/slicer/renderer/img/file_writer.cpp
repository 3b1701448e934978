#include "slicer/renderer/img/file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv::img {

Error FileError(std::string_view op, const std::string& path, int errnum) {
  std::string text(op);
  text.append(" ").append(path).append(": ").append(std::strerror(errnum));
  return Error(std::move(text));
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Error FileDescriptor::Close(const std::string& path) {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return FileError("close", path, errno);
  return {};
}

Error BufferedFileWriter::writeAll(std::span<const uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", path_, errno);
    }
    data = data.subspan(size_t(n));
  }
  return {};
}

Error BufferedFileWriter::Write(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  if (used_ + data.size() <= kBufferSize) {
    std::memcpy(buffer_ + used_, data.data(), data.size());
    used_ += data.size();
    return {};
  }
  if (auto err = Flush()) return err;
  if (data.size() >= kBufferSize) return writeAll(data);
  std::memcpy(buffer_, data.data(), data.size());
  used_ = data.size();
  return {};
}

Error BufferedFileWriter::Flush() {
  const size_t n = std::exchange(used_, 0);
  return writeAll(std::span<const uint8_t>(buffer_, n));
}

}  // namespace zorv::img
