#include "zorvslicer/frame_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/file.h"
#include "slicer/format/options.h"
#include "zorvslicer/archive.h"
#include "zorvslicer/zero_padding.h"

namespace zorv::zorvslicer {
namespace {

bool Same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

FrameArchive::FrameArchive(std::string folder, std::string path, bool zeroPadding,
                           const std::atomic<bool>* cancel)
    : folder_(std::move(folder)),
      path_(std::move(path)),
      zeroPadding_(zeroPadding),
      cancel_(cancel),
      thread_([this] { run(); }) {}

FrameArchive::~FrameArchive() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    // Frames still waiting are not worth taking any more.
    if (!failed_) failed_ = Error("the archive " + path_ + " was abandoned");
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // zip_ goes now and removes its temporary file unless it was finished.
}

void FrameArchive::FrameWritten(const std::string& path) {
  try {
    std::lock_guard lock(mu_);
    if (stop_ || failed_) return;
    queue_.push_back(path);
  } catch (...) {
    // No room to remember the frame: the folder is packed at the end instead.
    (void)broken(Error("a frame could not be queued for the archive"));
    return;
  }
  wake_.notify_one();
}

Error FrameArchive::broken(Error err) {
  std::lock_guard lock(mu_);
  if (!failed_) failed_ = std::move(err);
  queue_.clear();
  return failed_;
}

void FrameArchive::run() {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      path = std::move(queue_.front());
      queue_.pop_front();
      if (failed_) continue;
    }
    if (cancel_ != nullptr && cancel_->load()) {
      (void)broken(Error("writing " + path_ + " was cancelled"));
      continue;
    }
    if (auto err = take(path)) (void)broken(std::move(err));
  }
}

Error FrameArchive::take(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Only files directly in the folder are members; anything else reported
  // is left to the listing at the end, which decides as the folder packer
  // does.
  if (slash == std::string::npos || path.compare(0, slash, folder_) != 0 || slash != folder_.size()) {
    return {};
  }
  const std::string name = path.substr(slash + 1);
  if (byName_.count(name) > 0) return Error(path + " was saved twice");
  if (!zip_) {
    auto [zip, err] = zipwriter::Writer::Create(path_);
    if (err) return err;
    zip_.emplace(std::move(zip));
    created_ = true;
  }
  struct stat st;
  if (auto err = ReadMemberFile(path, bytes_, st)) return err;
  // A frame named by its layer number may be renamed by zero padding at the
  // end; its local header keeps room for the longest name it can get.
  const size_t room =
      zeroPadding_ ? PaddedFrameName(name, format::kMaxLayers).size() - name.size() : 0;
  if (auto err = zip_->Add({name, static_cast<int64_t>(st.st_mtime), st.st_mode}, bytes_,
                           MemberMethod(name), room)) {
    return err;
  }
  byName_.emplace(name, taken_.size());
  taken_.push_back({name, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim});
  streamed_ = taken_.size();
  return {};
}

Error FrameArchive::Drain() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mu_);
    if (failed_) return failed_;
  }
  // The file under each name must be the one that was read: same file, same
  // size, not touched since (a rewrite goes through a new file and a rename,
  // which changes all of these).
  for (const Taken& t : taken_) {
    const std::string file = folder_ + "/" + t.Name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || st.st_dev != t.Dev || st.st_ino != t.Ino ||
        st.st_size != t.Size || !Same(st.st_mtim, t.MTime) || !Same(st.st_ctim, t.CTime)) {
      return Error(file + " changed after it was put into the archive");
    }
  }
  return {};
}

Error FrameArchive::Finish(int64_t padLayers) {
  namespace fs = std::filesystem;
  // The writer thread owns the archive until Drain has ended it.
  if (thread_.joinable()) return Error("the archive " + path_ + " is finished before it was drained");
  {
    std::lock_guard lock(mu_);
    if (failed_) return failed_;
  }
  if (!zip_) {
    auto [zip, err] = zipwriter::Writer::Create(path_);
    if (err) return err;
    zip_.emplace(std::move(zip));
    created_ = true;
  }
  std::set<std::string> names;
  for (size_t i = 0; i < taken_.size(); ++i) {
    const std::string& name = taken_[i].Name;
    const std::string padded = padLayers > 0 ? PaddedFrameName(name, padLayers) : name;
    if (padded != name) {
      if (auto err = zip_->Rename(i, padded)) return err;
    }
    names.insert(padded);
  }

  // The rest of the folder, as the folder packer takes it: regular files in
  // name order.
  std::vector<std::string> rest;
  size_t found = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (names.count(name) > 0) {
      ++found;
    } else {
      rest.push_back(name);
    }
  }
  if (ec) return Error("cannot list " + folder_ + ": " + ec.message());
  if (found != names.size()) return Error("a frame in the archive is no longer in " + folder_);
  std::sort(rest.begin(), rest.end());
  for (const std::string& name : rest) {
    if (cancel_ != nullptr && cancel_->load()) return Error("writing " + path_ + " was cancelled");
    struct stat st;
    if (auto err = ReadMemberFile(folder_ + "/" + name, bytes_, st)) return err;
    if (auto err = zip_->Add({name, static_cast<int64_t>(st.st_mtime), st.st_mode}, bytes_,
                             MemberMethod(name))) {
      return err;
    }
  }
  if (cancel_ != nullptr && cancel_->load()) return Error("writing " + path_ + " was cancelled");
  return zip_->Finish();
}

void FrameArchive::Abandon() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    if (!failed_) failed_ = Error("the archive " + path_ + " was abandoned");
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  created_ = false;
  zip_.reset();
}

std::string FrameArchive::TemporaryPath() const {
  return created_ ? AtomicFile::TempPathFor(path_) : std::string();
}

size_t FrameArchive::Streamed() const { return streamed_.load(); }

}  // namespace zorv::zorvslicer
