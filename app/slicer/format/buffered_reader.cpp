#include "slicer/format/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace zorv::format {

void BufferedReader::ResetFile(std::FILE* file, size_t buffer_size) {
  file_ = file;
  over_memory_ = false;
  size_ = buffer_size ? buffer_size : kDefaultSize;
  buf_.resize(size_);
  data_ = buf_.data();
  start_ = end_ = 0;
  eof_ = file == nullptr;
  error_ = false;
}

void BufferedReader::ResetMemory(std::string_view data, size_t buffer_size) {
  file_ = nullptr;
  over_memory_ = true;
  size_ = buffer_size ? buffer_size : kDefaultSize;
  data_ = reinterpret_cast<const uint8_t*>(data.data());
  start_ = 0;
  end_ = data.size();
  eof_ = true;  // everything is in the window already
  error_ = false;
}

size_t BufferedReader::Fill() {
  if (eof_ || file_ == nullptr) return Buffered();
  if (start_ > 0) {
    const size_t n = Buffered();
    if (n) std::memmove(buf_.data(), buf_.data() + start_, n);
    start_ = 0;
    end_ = n;
  }
  if (end_ < size_) {
    const size_t want = size_ - end_;
    const size_t got = std::fread(buf_.data() + end_, 1, want, file_);
    end_ += got;
    // A short count from fread means the end of the file or an error; either
    // way asking again would only return nothing.
    if (got < want) {
      if (std::ferror(file_)) error_ = true;
      eof_ = true;
    }
  }
  return Buffered();
}

size_t BufferedReader::Read(std::span<uint8_t> dst) {
  size_t done = 0;
  while (done < dst.size()) {
    if (Buffered() == 0) {
      if (eof_ || file_ == nullptr) break;
      const size_t want = dst.size() - done;
      if (want >= size_) {
        // The buffer is drained and the rest is at least a buffer long: read
        // straight into the caller's memory.
        const size_t got = std::fread(dst.data() + done, 1, want, file_);
        done += got;
        if (got < want) {
          if (std::ferror(file_)) error_ = true;
          eof_ = true;
        }
        continue;
      }
      if (Fill() == 0) break;
    }
    const size_t n = std::min(Buffered(), dst.size() - done);
    std::memcpy(dst.data() + done, data_ + start_, n);
    start_ += n;
    done += n;
  }
  return done;
}

std::span<const uint8_t> BufferedReader::Peek(size_t n) {
  n = std::min(n, size_);
  if (Buffered() < n) Fill();
  return {data_ + start_, std::min(n, Buffered())};
}

size_t BufferedReader::Discard(size_t n) {
  size_t done = 0;
  while (done < n) {
    if (Buffered() == 0 && Fill() == 0) break;
    const size_t k = std::min(Buffered(), n - done);
    start_ += k;
    done += k;
  }
  return done;
}

bool BufferedReader::ReadLine(std::string& line, bool& complete_line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (Buffered() == 0 && Fill() == 0) break;
    const uint8_t* begin = data_ + start_;
    const size_t avail = Buffered();
    const void* lf = std::memchr(begin, '\n', avail);
    if (lf != nullptr) {
      const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - begin);
      line.append(reinterpret_cast<const char*>(begin), len);
      start_ += len + 1;
      complete_line = true;
      return true;
    }
    // No line feed in the window: keep what there is and read on, so lines
    // longer than the buffer come out whole.
    line.append(reinterpret_cast<const char*>(begin), avail);
    start_ = end_;
    any = true;
  }
  // The data ended without a line feed: the text since the last one is still
  // a line.
  complete_line = false;
  return any;
}

}  // namespace zorv::format
