/*
 * Writes a time-stamped failure line to the error stream, then the raw call stack of the calling
 * thread.
 */
#include "threed/preview/failure_report.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace zorv::preview {

void ReportFailure(std::string_view description) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm instead of shared static storage.
  localtime_r(&now, &tm);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line(stamp);
  line.append("3D preview generator has been failed and terminated ");
  line.append(description);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // The stack below is written straight to the descriptor, bypassing stdio, so the line is flushed
  // first to come out before it.
  std::fflush(stderr);

  void* frames[64];
  // At most 64 frames are captured; deeper stacks are cut off.
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace zorv::preview
