/*
 * Gathers small writes in a fixed buffer, sent to the file by one WriteAll on overflow or Flush.
 */
#include "slicer/renderer/img/file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv::img {

Error BufferedFileWriter::Write(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  if (used_ + data.size() <= kBufferSize) {
    std::memcpy(buffer_ + used_, data.data(), data.size());
    used_ += data.size();
    return {};
  }
  // Buffered bytes go out first to keep write order; a piece of kBufferSize or more then skips the
  // buffer.
  if (auto err = Flush()) return err;
  if (data.size() >= kBufferSize) return file_.WriteAll(data);
  std::memcpy(buffer_, data.data(), data.size());
  used_ = data.size();
  return {};
}

Error BufferedFileWriter::Flush() {
  const size_t n = std::exchange(used_, 0);
  return file_.WriteAll(std::span<const uint8_t>(buffer_, n));
}

}  // namespace zorv::img
