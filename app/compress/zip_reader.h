#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"
#include "compress/zip_handle.h"

namespace zorv::compress {

// Reads the members of a ZIP archive straight into memory; nothing is ever
// written to disk, so a member's name cannot lead anywhere. Every read is
// bounded by the caller, whatever sizes the archive claims.
class ZipReader {
 public:
  struct Member {
    std::string Name;  // as stored, byte for byte
    uint64_t Size = 0;  // uncompressed size as the archive claims it
    bool Directory = false;
  };

  ZipReader() = default;

  // Opens the archive read-only and checks that its directory and its local
  // headers agree. Errors name the file and the reason (not a ZIP file,
  // truncated, ...).
  static std::pair<ZipReader, Error> Open(const std::string& path);

  const std::string& Path() const { return path_; }
  uint64_t Count() const;
  std::pair<Member, Error> Stat(uint64_t index) const;
  // The member's content, refused once it grows beyond maxBytes (the read
  // stops there). Damaged data (a CRC or size mismatch) is an error.
  std::pair<std::string, Error> Read(uint64_t index, uint64_t maxBytes) const;

 private:
  std::string path_;
  ZipOwner z_;
};

}  // namespace zorv::compress
