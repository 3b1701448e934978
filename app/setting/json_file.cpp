#include "setting/json_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "mlog/log.h"

namespace zorv::setting {
namespace {

Error Failure(const char* op, const std::string& path, int errnum) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(errnum));
}

// Writes text under path + ".tmp" and renames it to path, so a reader sees
// the old file or the new one, never a part. The temporary file is removed
// on every failure.
Error WriteThroughTemporary(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failure("create", tmp, errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Failure("write", tmp, e);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write-back only here.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Failure("close", tmp, e);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Failure("rename", tmp, e);
  }
  return Error();
}

}  // namespace

std::string IndentedJSON(const nlohmann::ordered_json& value) { return value.dump(1, '\t'); }

Error SaveJSON(const std::string& path, const nlohmann::ordered_json& value) {
  std::string text;
  try {
    text = IndentedJSON(value);
  } catch (const std::exception& e) {
    // Only texts that are not UTF-8 fail to encode.
    mlog::Add("JSON", mlog::kError, "Could Not Encode JSON file", path, e.what(),
              value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return Error("encode " + path + ": " + e.what());
  }
  if (auto err = WriteThroughTemporary(path, text)) {
    mlog::Add("JSON", mlog::kError, "Could Not Write to JSON File", path, err.message());
    return err;
  }
  return Error();
}

}  // namespace zorv::setting
