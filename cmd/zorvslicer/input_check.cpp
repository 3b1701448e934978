/*
 * Checks in turn that the input path exists, is a regular file, opens for reading and has a
 * nonzero size, and stops at the first failure with a one-line error.
 */
#include "zorvslicer/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "base/file.h"

namespace zorv::zorvslicer {

Error CheckInputFile(const std::string& path) {
  auto cannot = [&](std::string_view why) { return FileError("cannot read", path, why); };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return cannot("no such file");
    return FileError("cannot read", path, errno);
  }
  if (S_ISDIR(st.st_mode)) return cannot("it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return cannot("it is not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileError("cannot read", path, errno);
  File file(fd, path);  // closes it
  // The size comes from the earlier stat call, and the open comes first, so a file that is both
  // empty and unreadable reports the open failure.
  if (st.st_size == 0) return cannot("the file is empty");
  return Error();
}

}  // namespace zorv::zorvslicer
