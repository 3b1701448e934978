#include "threed/mesh/line_scanner.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zorv::mesh {

LineScanner::LineScanner(format::BufferedReader& reader, size_t max_line)
    : reader_(reader), max_line_(std::max<size_t>(max_line, 1)), buf_(kBlock) {}

size_t LineScanner::ReadMore() {
  if (eof_) return 0;
  const size_t got = reader_.Read(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf_.data()) + end_, buf_.size() - end_));
  if (got == 0) eof_ = true;
  end_ += got;
  return got;
}

bool LineScanner::Next(std::string_view& line) {
  size_t searched = start_;  // bytes before this hold no line feed
  bool skipping = false;     // inside a line longer than max_line
  for (;;) {
    const char* lf = static_cast<const char*>(
        std::memchr(buf_.data() + searched, '\n', end_ - searched));
    if (lf != nullptr) {
      const size_t at = static_cast<size_t>(lf - buf_.data());
      if (skipping) {
        // The tail of an over-long line: drop it and look for the next line.
        start_ = searched = at + 1;
        skipping = false;
        continue;
      }
      if (at - start_ > max_line_) {
        ++skipped_;
        ++line_number_;
        start_ = searched = at + 1;
        continue;
      }
      line = std::string_view(buf_.data() + start_, at - start_);
      start_ = at + 1;
      ++line_number_;
      return true;
    }
    searched = end_;
    if (eof_) {
      const bool last = !skipping && start_ < end_;
      if (last) {
        line = std::string_view(buf_.data() + start_, end_ - start_);
        ++line_number_;
      }
      start_ = end_;
      return last;
    }
    if (skipping) {
      start_ = end_ = searched = 0;  // keep none of it
    } else if (end_ - start_ > max_line_) {
      ++skipped_;
      ++line_number_;
      skipping = true;
      start_ = end_ = searched = 0;
    } else {
      // Keep the partial line at the front, and make room for a block more.
      if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        searched -= start_;
        start_ = 0;
      }
      if (buf_.size() - end_ < kBlock / 2) {
        buf_.resize(std::min(std::max(buf_.size() * 2, end_ + kBlock), max_line_ + kBlock));
      }
    }
    ReadMore();
  }
}

}  // namespace zorv::mesh
