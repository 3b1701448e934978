#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::format {

// A read buffer over an open file or over bytes held in memory (4096 bytes by
// default). Large reads bypass the buffer once it is drained, so bulk readers
// pay no extra copy.
class BufferedReader {
 public:
  static constexpr size_t kDefaultSize = 4096;

  BufferedReader() = default;

  // Restarts the reader over a file (the file position is not moved) or over
  // memory; buffered bytes are dropped. Memory is read in place, so it must
  // stay alive and unchanged while the reader uses it. A buffer size of 0
  // means the default.
  void ResetFile(std::FILE* file, size_t buffer_size = kDefaultSize);
  void ResetMemory(std::string_view data, size_t buffer_size = kDefaultSize);
  bool Valid() const { return file_ != nullptr || over_memory_; }

  // Reads up to dst.size() bytes; returns how many were read (fewer only at
  // the end of the data or on a read error).
  size_t Read(std::span<uint8_t> dst);

  // Returns up to n bytes ahead without consuming them (at most the buffer
  // size; fewer at the end of the data).
  std::span<const uint8_t> Peek(size_t n);

  // Skips up to n bytes; returns how many were skipped.
  size_t Discard(size_t n);

  // Reads one line without its line feed into line (which is reused; a
  // carriage return before the line feed is kept). Returns false at the end of
  // the data; a last line without a line feed is returned with complete_line
  // set to false.
  bool ReadLine(std::string& line, bool& complete_line);

  bool Error() const { return error_; }

 private:
  // Moves the unread bytes to the front and reads more from the file; returns
  // the number of bytes now buffered. Memory readers never refill: their
  // window is the whole data.
  size_t Fill();
  size_t Buffered() const { return end_ - start_; }

  std::FILE* file_ = nullptr;
  bool over_memory_ = false;
  std::vector<uint8_t> buf_;
  size_t size_ = kDefaultSize;  // buffer size: the most Peek returns
  // The unread window is data_[start_, end_): inside buf_ for a file, the
  // caller's bytes themselves for memory (no copy).
  const uint8_t* data_ = nullptr;
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace zorv::format
