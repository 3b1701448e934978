#include "zorvslicer/frame_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zorv::zorvslicer {

FrameFolder::FrameFolder(std::string path) : path_(std::move(path)) {}

FrameFolder::~FrameFolder() { (void)Remove(); }

namespace {

std::string WorkingDirectory() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

Error Exists(const std::string& path) {
  return Error("\"" + path + "\" already exists in " + WorkingDirectory() +
               "; it is left untouched. Move or remove it, then run again.");
}

}  // namespace

Error FrameFolder::CheckFree() const {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) return Exists(path_);
  return Error();
}

Error FrameFolder::Create() {
  std::lock_guard lock(mu_);
  if (created_) return Error();
  // mkdir fails on any existing name, so the test and the creation are one
  // step: no other process can slip a folder in between.
  if (::mkdir(path_.c_str(), 0755) != 0) {
    const int e = errno;
    if (e == EEXIST) return Exists(path_);
    return Error("cannot create the folder \"" + path_ + "\" in " + WorkingDirectory() + ": " +
                 std::strerror(e));
  }
  created_ = true;
  return Error();
}

void FrameFolder::Keep() {
  std::lock_guard lock(mu_);
  kept_ = true;
}

Error FrameFolder::Remove() {
  std::lock_guard lock(mu_);
  if (!created_ || kept_) return Error();
  removing_ = true;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  created_ = false;
  removing_ = false;
  if (ec) return Error("cannot remove the folder \"" + path_ + "\": " + ec.message());
  return Error();
}

bool FrameFolder::RemoveUnlessBusy() {
  // A folder of many thousand frames takes minutes to remove: a user who
  // asks twice to stop is not kept waiting for it.
  if (removing_.load()) return true;
  return static_cast<bool>(Remove());
}

}  // namespace zorv::zorvslicer
