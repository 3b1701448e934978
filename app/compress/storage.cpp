#include "compress/storage.h"

#include <unistd.h>

#include <filesystem>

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

}  // namespace

std::pair<std::unique_ptr<Storage>, Error> NewStorage(const std::string& path) {
  std::unique_ptr<Storage> s(new Storage());
  if (path.empty()) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {nullptr, Error("cannot find the temporary folder: " + ec.message())};
    auto [name, err] = CreateUniqueFile((dir / "export").string(), "");
    if (err) return {nullptr, std::move(err)};
    s->path_ = name;
    s->reserved_ = true;
  } else {
    s->path_ = path;
  }
  // Reserving the working file now reports an unwritable place before any
  // layer is sliced, not after. libzip writes the archive under that name.
  auto [work, err] = AtomicFile::Reserve(s->path_);
  if (err) {
    s->removeFiles();
    return {nullptr, std::move(err)};
  }
  s->work_ = std::move(work);
  int code = 0;
  s->dest_.reset(zip_open(s->work_.TempPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!s->dest_) {
    s->removeFiles();
    return {nullptr, FileError("cannot create", s->path_, ZipErrorText(code))};
  }
  return {std::move(s), Error()};
}

Storage::~Storage() {
  if (written_) return;
  dest_.reset();  // discards everything the archive would have written
  removeFiles();
}

void Storage::removeFiles() {
  work_ = AtomicFile();  // removes the working file unless it was committed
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
    return FileError("cannot write", path_, reason);
  }
  dest_.release();  // closed and freed by zip_close
  contents_.clear();
  // On the disk before it takes its name: a power cut never leaves an
  // empty or partial package under it.
  if (auto err = work_.CommitDurable()) {
    removeFiles();
    return FileError("cannot write", path_, err.message());
  }
  written_ = true;
  return Error();
}

}  // namespace zorv::compress
