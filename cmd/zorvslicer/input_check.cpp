#include "zorvslicer/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"

namespace zorv::zorvslicer {

Error CheckInputFile(const std::string& path) {
  auto cannot = [&](const std::string& why) { return Error("cannot read " + path + ": " + why); };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return cannot("no such file");
    return cannot(std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return cannot("it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return cannot("it is not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot(std::strerror(errno));
  File file(fd, path);  // closes it
  if (st.st_size == 0) return cannot("the file is empty");
  return Error();
}

}  // namespace zorv::zorvslicer
