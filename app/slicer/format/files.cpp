/*
 * File helpers over the File wrapper: FileSize gives a file's length, or 0 when it cannot be
 * opened or measured, and CopyFile streams one file into another in 2048-byte reads, creating or
 * truncating the destination.
 */
#include <fcntl.h>

#include <string>

#include "base/file.h"
#include "slicer/format/options.h"

namespace zorv::format {

int64_t FileSize(const std::string& path) {
  auto [file, err] = File::OpenRead(path);
  if (err) return 0;
  auto [size, serr] = file.Size();
  return serr ? 0 : size;
}

Error CopyFile(const std::string& from, const std::string& to) {
  auto [src, serr] = File::OpenRead(from);
  if (serr) return serr;
  auto [dst, derr] = File::Open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (derr) return derr;

  // first keeps the earliest failure; an empty Error, which is what comes back when nothing
  // failed, means the copy succeeded.
  Error first;
  uint8_t buf[2048];
  for (;;) {
    auto [n, rerr] = src.Read(buf);
    if (rerr) {
      first = std::move(rerr);
      break;
    }
    if (n == 0) break;
    if (auto werr = dst.WriteAll(std::span<const uint8_t>(buf, n))) {
      first = std::move(werr);
      break;
    }
  }
  // The destination's close can report a late write failure; it counts when
  // nothing failed before it.
  if (auto cerr = dst.Close(); cerr && !first) first = std::move(cerr);
  return first;
}

}  // namespace zorv::format
