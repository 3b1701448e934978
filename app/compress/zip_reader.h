#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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
  // The same for an archive held in memory; name stands for the file in
  // errors. The bytes are not copied and must outlive the reader.
  static std::pair<ZipReader, Error> OpenMemory(std::string_view bytes, const std::string& name);

  const std::string& Path() const { return path_; }
  uint64_t Count() const;
  std::pair<Member, Error> Stat(uint64_t index) const;
  // The member's content, refused once it grows beyond maxBytes (the read
  // stops there). Damaged data (a CRC or size mismatch) is an error.
  std::pair<std::string, Error> Read(uint64_t index, uint64_t maxBytes) const;
  // The index of the member stored under this name; when none is, of one
  // whose name differs only in case (package part names ignore case).
  std::pair<uint64_t, bool> Find(const std::string& name) const;

  // Hands the member's content to sink piece by piece (each piece at most
  // chunk bytes), so a large member is never held whole. The read is
  // refused once more than maxBytes came out, whatever size the archive
  // claims; sink returns false to stop early (no error). Damaged data is an
  // error.
  using ChunkSink = std::function<bool(std::span<const char>)>;
  Error ReadChunks(uint64_t index, uint64_t maxBytes, size_t chunk, const ChunkSink& sink) const;

 private:
  std::string path_;
  ZipOwner z_;
};

}  // namespace zorv::compress
