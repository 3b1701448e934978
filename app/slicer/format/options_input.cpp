#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/file.h"
#include "slicer/format/options.h"

namespace zorv::format {

Error Options::OpenFile() {
  if (!Data.empty()) {
    R.ResetMemory(Data);
    FileSize = static_cast<int64_t>(Data.size());
    return Error();
  }
  std::FILE* f = std::fopen(File.c_str(), "rb");
  if (f == nullptr) {
    return FileError("open", File, errno);
  }
  // Opening again replaces the previous handle instead of leaking it.
  if (OFile != nullptr) std::fclose(OFile);
  OFile = f;
  struct stat st {};
  if (::fstat(fileno(f), &st) == 0) FileSize = static_cast<int64_t>(st.st_size);
  R.ResetFile(OFile);
  return Error();
}

void Options::ResetFile() {
  if (OFile != nullptr) {
    R.ResetFile(OFile);
  } else if (!Data.empty()) {
    R.ResetMemory(Data);
  }
}

void Options::CloseFile() {
  // The reader points into the file's buffer or into Data, both of which go
  // away here, so it is emptied as well: reading after closing finds nothing
  // instead of a closed handle or freed memory.
  R = BufferedReader();
  if (OFile != nullptr) {
    std::fclose(OFile);
    OFile = nullptr;
  }
  std::string().swap(Data);
}

}  // namespace zorv::format
