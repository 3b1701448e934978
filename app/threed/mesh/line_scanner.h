#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "slicer/format/buffered_reader.h"

namespace zorv::mesh {

// Splits the rest of a buffered reader into lines for the text mesh readers.
// It reads in large blocks and hands out views into its own buffer, so a
// line costs no allocation or copy; the buffer grows only for a line longer
// than any before it. A line is the text up to a line feed (not included);
// text after the last line feed is a line too.
//
// A line longer than max_line is skipped whole and counted instead, so one
// huge line (a binary file taken for text) cannot take all memory.
class LineScanner {
 public:
  static constexpr size_t kBlock = 256 * 1024;
  static constexpr size_t kMaxLine = 16 * 1024 * 1024;

  explicit LineScanner(format::BufferedReader& reader, size_t max_line = kMaxLine);

  // The next line; false at the end of the data. The view stays valid until
  // the next call.
  bool Next(std::string_view& line);

  // Whether the reader met a read error (the lines so far are still good).
  bool ReadError() const { return reader_.Error(); }
  uint64_t SkippedLongLines() const { return skipped_; }
  // The number (from 1) of the line Next handed out last, counting skipped
  // long lines, so messages can point into the file.
  uint64_t LineNumber() const { return line_number_; }

 private:
  size_t ReadMore();  // appends to the buffer; returns bytes read

  format::BufferedReader& reader_;
  size_t max_line_;
  std::vector<char> buf_;
  size_t start_ = 0, end_ = 0;  // unread bytes are buf_[start_, end_)
  bool eof_ = false;
  uint64_t skipped_ = 0;
  uint64_t line_number_ = 0;
};

}  // namespace zorv::mesh
