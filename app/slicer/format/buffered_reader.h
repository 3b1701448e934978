#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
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
  // memory; buffered bytes are dropped.
  void ResetFile(std::FILE* file, size_t buffer_size = kDefaultSize);
  void ResetMemory(std::string_view data, size_t buffer_size = kDefaultSize);
  bool Valid() const { return file_ != nullptr || memory_ != nullptr; }

  // Reads up to dst.size() bytes; returns how many were read (fewer only at
  // the end of the data or on a read error).
  size_t Read(std::span<uint8_t> dst);

  // Returns up to n bytes ahead without consuming them (at most the buffer
  // size; fewer at the end of the data).
  std::span<const uint8_t> Peek(size_t n);

  // Skips up to n bytes; returns how many were skipped.
  size_t Discard(size_t n);

  // Reads one line without its line feed into line (which is reused). Returns
  // false at the end of the data; a last line without a line feed is returned
  // with complete_line set to false.
  bool ReadLine(std::string& line, bool& complete_line);

  bool Error() const { return error_; }

 private:
  size_t Fill();  // refills the buffer; returns bytes now buffered

  std::FILE* file_ = nullptr;
  const uint8_t* memory_ = nullptr;
  size_t memory_size_ = 0;
  size_t memory_pos_ = 0;
  std::vector<uint8_t> buf_;
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace zorv::format
