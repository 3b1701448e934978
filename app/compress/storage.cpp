#include "compress/storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/file.h"

namespace zorv::compress {
namespace {

// DEFLATE level of the members. libzip's default (9) is several times slower
// than 6 for a few per cent less on contour records.
constexpr zip_uint32_t kDeflateLevel = 6;

// Members carry no modification time of their own. A ZIP entry cannot be
// without one, so every member gets the first day the format can express:
// noon UTC, which is still that day in every time zone.
constexpr time_t kMemberTime = 315576000;  // 1980-01-01 12:00 UTC

std::string SystemError(const std::string& op, const std::string& path, int errnum) {
  return FileError(op, path, errnum).message();
}

std::string RandomDigits() {
  static std::mutex mu;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mu);
  return std::to_string(generator() % 1000000000000ULL);
}

// Creates a file that did not exist under prefix + random digits + suffix
// (mode 0666 before the process's mask) and returns its name, or the errno
// of the failure.
std::pair<std::string, int> CreateUnique(const std::string& prefix, const std::string& suffix) {
  int last = EEXIST;
  for (int attempt = 0; attempt < 100 && last == EEXIST; ++attempt) {
    std::string name = prefix + RandomDigits() + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return {std::move(name), 0};
    }
    last = errno;
  }
  return {"", last};
}


}  // namespace

std::pair<std::unique_ptr<Storage>, Error> NewStorage(const std::string& path) {
  std::unique_ptr<Storage> s(new Storage());
  if (path.empty()) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {nullptr, Error("cannot find the temporary folder: " + ec.message())};
    const std::string prefix = (dir / "export").string();
    auto [name, errnum] = CreateUnique(prefix, "");
    if (errnum != 0) return {nullptr, Error(SystemError("cannot create", prefix + "…", errnum))};
    s->path_ = name;
    s->reserved_ = true;
  } else {
    s->path_ = path;
  }
  // Creating the working file now reports an unwritable place before any
  // layer is sliced, not after.
  auto [work, errnum] = CreateUnique(s->path_ + ".", ".tmp");
  if (errnum != 0) {
    s->removeFiles();
    return {nullptr, Error(SystemError("cannot create", s->path_, errnum))};
  }
  s->work_ = work;
  int code = 0;
  s->dest_.reset(zip_open(s->work_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!s->dest_) {
    s->removeFiles();
    return {nullptr, Error("cannot create " + s->path_ + ": " + ZipErrorText(code))};
  }
  return {std::move(s), Error()};
}

Storage::~Storage() {
  if (written_) return;
  dest_.reset();  // discards everything the archive would have written
  removeFiles();
}

void Storage::removeFiles() {
  if (!work_.empty()) ::unlink(work_.c_str());
  if (reserved_) ::unlink(path_.c_str());
}

Error Storage::failMember(const std::string& name, const std::string& reason) {
  if (failed_.empty()) failed_ = name + " (" + reason + ")";
  return Error("cannot add " + name + " to " + path_ + ": " + reason);
}

Error Storage::AddStringFile(const std::string& name, std::string content) {
  std::lock_guard lock(mu_);
  if (closed_) return Error("cannot add " + name + " to " + path_ + ": the package is closed");
  zip_t* z = dest_.get();
  contents_.push_back(std::move(content));
  const std::string& data = contents_.back();
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  if (src == nullptr) {
    contents_.pop_back();
    return failMember(name, ZipErrorText(z));
  }
  const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);  // still ours when adding failed
    contents_.pop_back();
    return failMember(name, ZipErrorText(z));
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_mtime(z, i, kMemberTime, 0) != 0) {
    return failMember(name, ZipErrorText(z));
  }
  return Error();
}

Error Storage::AddFile(const std::string& name, const std::string& path) {
  // A member is a picture or a record of one layer: a file beyond 1 GiB is
  // not one of ours.
  auto [content, err] = ReadFileLimited(path, int64_t{1} << 30);
  if (err) return err;
  return AddStringFile(name, std::move(content));
}

Error Storage::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return Error(path_ + " is closed already");
  closed_ = true;
  if (!failed_.empty()) {
    dest_.reset();
    removeFiles();
    return Error(path_ + " was not written: member " + failed_ + " could not be added");
  }
  zip_t* z = dest_.get();
  if (zip_get_num_entries(z, 0) == 0) {
    dest_.reset();
    removeFiles();
    return Error(path_ + " was not written: nothing was added to it");
  }
  // Here every member is compressed and written, under the working name.
  if (zip_close(z) != 0) {
    const std::string reason = ZipErrorText(z);
    dest_.reset();
    removeFiles();
    return Error("cannot write " + path_ + ": " + reason);
  }
  dest_.release();  // closed and freed by zip_close
  contents_.clear();
  // On the disk before it takes its name: a power cut never leaves an
  // empty or partial package under it.
  if (auto err = RenameDurable(work_, path_)) {
    removeFiles();
    return Error("cannot write " + path_ + ": " + err.message());
  }
  written_ = true;
  return Error();
}

}  // namespace zorv::compress
