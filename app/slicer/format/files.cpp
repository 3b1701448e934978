#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "slicer/format/options.h"

namespace zorv::format {
namespace {

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result; the destructor then does nothing.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error OsError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

}  // namespace

int64_t FileSize(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

Error CopyFile(const std::string& from, const std::string& to) {
  Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return OsError("open", from, errno);
  Fd dst(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (dst.get() < 0) return OsError("open", to, errno);

  Error first;
  char buf[2048];
  for (;;) {
    const ssize_t n = ::read(src.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      first = OsError("read", from, errno);
      break;
    }
    ssize_t off = 0;
    while (off < n) {
      const ssize_t w = ::write(dst.get(), buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        first = OsError("write", to, errno);
        break;
      }
      off += w;
    }
    if (first) break;
  }
  // The destination's close can report a late write failure; it counts when
  // nothing failed before it.
  if (dst.Close() != 0 && !first) first = OsError("close", to, errno);
  return first;
}

}  // namespace zorv::format
