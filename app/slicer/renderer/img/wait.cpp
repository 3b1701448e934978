/*
 * Blocks until a file path exists, checking it with stat and pausing between checks, and gives up
 * with a logged error after a fixed number of pauses.
 */
#include <sys/stat.h>

#include <thread>

#include "mlog/log.h"
#include "slicer/renderer/img/save.h"

namespace zorv::img {
namespace {

constexpr int kMaxPauses = 999;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool WaitFor(const std::string& path) { return WaitFor(path, std::chrono::milliseconds(100)); }

bool WaitFor(const std::string& path, std::chrono::milliseconds pause) {
  return WaitFor(path, [pause] { std::this_thread::sleep_for(pause); });
}

bool WaitFor(const std::string& path, const std::function<void()>& pause) {
  // The path is checked up to kMaxPauses + 1 times, with one pause between checks; at the default
  // 100 ms that is 1000 checks over about 99.9 s.
  for (int pauses = 0;; ++pauses) {
    if (exists(path)) return true;
    if (pauses == kMaxPauses) break;
    pause();
  }
  mlog::Add("Image", mlog::kError, "Break wait limit");
  return false;
}

}  // namespace zorv::img
