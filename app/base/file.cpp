/*
 * Wraps POSIX descriptors in move-only File owners and builds whole-file helpers on them that
 * write through a temporary name and read under a byte limit. AtomicFile holds a File, the final
 * and temporary names, and a pending flag. While the flag is set, either discard (from the
 * destructor or a move-assignment) or commit disposes of the temporary, by removing it or renaming
 * it. Create opens the temporary for writing through Out, while Reserve only makes an empty,
 * uniquely named file for another writer; either is then followed by Commit or CommitDurable.
 * Every failure comes back as an Error built by FileError, naming the operation and the path.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace zorv {

Error FileError(std::string_view op, const std::string& path, int errnum) {
  std::string text(op);
  text.append(" ").append(path).append(": ").append(std::strerror(errnum));
  return Error(std::move(text));
}

Error FileError(std::string_view op, const std::string& path, std::string_view reason) {
  std::string text(op);
  text.append(" ").append(path).append(": ").append(reason);
  return Error(std::move(text));
}

namespace {

// A mutex guards this because one generator, seeded once per process, is shared by every thread
// that makes unique names. The result is a decimal number below 10^12, so its length varies.
std::string RandomDigits() {
  static std::mutex mu;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mu);
  return std::to_string(generator() % 1000000000000ULL);
}

// Creates prefix + random digits + suffix exclusively; the name, or the
// errno of the failure.
std::pair<std::string, int> createUnique(const std::string& prefix, const std::string& suffix,
                                         mode_t mode) {
  // Starting at EEXIST lets the loop run. It stops on success, on any other errno (which no retry
  // would change), or after 100 names that all existed.
  int last = EEXIST;
  for (int attempt = 0; attempt < 100 && last == EEXIST; ++attempt) {
    std::string name = prefix + RandomDigits() + suffix;
    // O_EXCL makes open fail with EEXIST rather than reuse a name another writer holds. The
    // descriptor is closed at once, since only the name is handed on.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return {std::move(name), 0};
    }
    last = errno;
  }
  return {"", last};
}

}  // namespace

std::pair<std::string, Error> CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                               mode_t mode) {
  auto [name, errnum] = createUnique(prefix, suffix, mode);
  // The random part is unknown on failure, so the message shows it as an ellipsis between prefix
  // and suffix.
  if (errnum != 0) return {"", FileError("cannot create", prefix + "…" + suffix, errnum)};
  return {std::move(name), Error()};
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::pair<File, Error> File::Open(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return {File(), FileError("open", path, errno)};
  return {File(fd, path), Error()};
}

std::pair<File, Error> File::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }

Error File::WriteAll(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", path_, errno);
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

std::pair<size_t, Error> File::Read(std::span<uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n >= 0) return {static_cast<size_t>(n), Error()};
    if (errno != EINTR) return {0, FileError("read", path_, errno)};
  }
}

std::pair<int64_t, Error> File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return {0, FileError("stat", path_, errno)};
  return {static_cast<int64_t>(st.st_size), Error()};
}

Error File::Close() {
  // The descriptor is cleared before closing, so a second Close or the destructor never closes it
  // again. On a File that is already closed, this returns no error.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return FileError("close", path_, errno);
  return {};
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      pending_(std::exchange(other.pending_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

// pending_ is cleared first so that later calls do nothing. A close error is ignored because the
// file is removed anyway.
void AtomicFile::discard() {
  if (!pending_) return;
  pending_ = false;
  (void)file_.Close();
  ::unlink(temp_.c_str());
}

std::pair<AtomicFile, Error> AtomicFile::Create(const std::string& path, mode_t mode) {
  AtomicFile out;
  // O_TRUNC lets a temporary left under this fixed name by an earlier run be reused, starting
  // empty.
  auto [file, err] = File::Open(TempPathFor(path), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (err) return {std::move(out), std::move(err)};
  out.file_ = std::move(file);
  out.path_ = path;
  out.temp_ = out.file_.Path();
  out.pending_ = true;
  return {std::move(out), Error()};
}

std::pair<AtomicFile, Error> AtomicFile::Reserve(const std::string& path, mode_t mode) {
  AtomicFile out;
  // file_ stays closed here and only the name is kept. commit opens the file when a durable commit
  // needs a descriptor to flush.
  auto [name, errnum] = createUnique(path + ".", ".tmp", mode);
  if (errnum != 0) return {std::move(out), FileError("cannot create", path, errnum)};
  out.path_ = path;
  out.temp_ = std::move(name);
  out.pending_ = true;
  return {std::move(out), Error()};
}

Error AtomicFile::Commit() { return commit(false); }

Error AtomicFile::CommitDurable() { return commit(true); }

Error AtomicFile::commit(bool durable) {
  if (!pending_) return FileError("commit", path_, "the file is not open");
  // From here on the temporary file is either renamed or removed.
  pending_ = false;
  // fail closes and unlinks the temporary before passing the error on, keeping the rule that no
  // temporary outlives a commit.
  auto fail = [this](Error err) {
    (void)file_.Close();
    ::unlink(temp_.c_str());
    return err;
  };
  // Only a Reserve'd file reaches here closed. A non-durable commit of one skips this step, and
  // the Close below returns no error for a descriptor of -1.
  if (!file_.IsOpen() && durable) {
    // Written by someone else under its name: opened to be flushed.
    auto [file, err] = File::Open(temp_, O_RDONLY);
    if (err) return fail(std::move(err));
    file_ = std::move(file);
  }
  // fdatasync runs before the rename, so the final name never points at data that is still only in
  // the page cache.
  if (durable && ::fdatasync(file_.Fd()) != 0) return fail(FileError("flush", temp_, errno));
  if (auto err = file_.Close()) return fail(std::move(err));
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    return fail(FileError("rename " + temp_ + " to", path_, errno));
  }
  // A plain Commit ends here without flushing the folder, so the new name itself may not yet be on
  // the disk.
  if (!durable) return {};
  // A name that may not survive is not promised: exit 0 must mean the file
  // is there.
  if (auto err = SyncFolderOf(path_)) {
    ::unlink(path_.c_str());
    return err;
  }
  return {};
}

Error SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // The folder is whatever precedes the last slash: "out/job.zip" gives "out", "job.zip" gives
  // ".", and "/job.zip" gives "/".
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  auto [dir, err] = File::Open(folder, O_RDONLY | O_DIRECTORY);
  if (err) return err;
  if (::fsync(dir.Fd()) != 0) return FileError("flush", folder, errno);
  return dir.Close();
}

Error CheckCanCreate(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string probe = folder + "/.zorv-probe-XXXXXX";
  // mkstemp replaces the XXXXXX in place with a unique suffix and creates the file exclusively,
  // which is why probe must be a modifiable string.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return FileError("cannot create files in", folder, errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // stat follows symbolic links, so a link and its target count as the same file. A path that
  // cannot be stat'ed makes the answer false.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Error WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  auto [file, err] = AtomicFile::Create(path, mode);
  if (err) return err;
  if (auto werr = file.Out().WriteAll(bytes)) return werr;
  return file.Commit();
}

Error WriteFileAtomic(const std::string& path, std::string_view text, mode_t mode) {
  return WriteFileAtomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      mode);
}

Error WriteFileDurable(const std::string& path, std::string_view text, mode_t mode) {
  auto [file, err] = AtomicFile::Create(path, mode);
  if (err) return err;
  if (auto werr = file.Out().WriteAll(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    return werr;
  }
  return file.CommitDurable();
}

std::pair<std::string, Error> ReadFileLimited(const std::string& path, int64_t maxBytes) {
  auto [file, err] = File::OpenRead(path);
  if (err) return {std::string(), std::move(err)};
  auto [size, serr] = file.Size();
  if (serr) return {std::string(), std::move(serr)};
  auto tooLarge = [&](const std::string& holds) {
    return std::pair<std::string, Error>{
        std::string(), FileError("read", path, "the file holds " + holds + " bytes, more than the " +
                                                  std::to_string(maxBytes) + " allowed")};
  };
  // A size above the limit is refused before any buffer is made. Size 0 is also what pipes and
  // terminals report, so those pass this check.
  if (size > maxBytes) return tooLarge(std::to_string(size));
  // A regular file is read in one piece of its size. A pipe or a terminal
  // (`--profile <(echo ...)`) has no size: it is read to its end, in pieces,
  // up to the limit.
  std::string out(static_cast<size_t>(size > 0 ? size : 64 * 1024), '\0');
  size_t got = 0;
  for (;;) {
    // The buffer grows to at most maxBytes + 1, one byte past the limit, so filling it proves the
    // source is too large. For a pipe with maxBytes 100000, the buffer is 65536 bytes, then
    // 100001, and filling that fails here.
    if (got == out.size()) {
      if (static_cast<int64_t>(got) >= maxBytes + 1) return tooLarge("more than " + std::to_string(maxBytes));
      out.resize(static_cast<size_t>(std::min<int64_t>(maxBytes + 1, int64_t(got) * 2 + 1)));
    }
    auto [n, rerr] = file.Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()) + got,
                                                  out.size() - got));
    if (rerr) return {std::string(), std::move(rerr)};
    if (n == 0) break;  // the end (a regular file may also have shrunk)
    got += n;
  }
  // This check is needed when the first buffer was already larger than the limit. With maxBytes
  // 10, a pipe read into 65536 bytes that delivers 20 ends here.
  if (static_cast<int64_t>(got) > maxBytes) return tooLarge("more than " + std::to_string(maxBytes));
  out.resize(got);
  return {std::move(out), Error()};
}

}  // namespace zorv
