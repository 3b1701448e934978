#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"

struct libdeflate_compressor;

namespace zorv::zipwriter {

// A ZIP archive written front to back, one member at a time: each member is
// appended (local header, then its bytes) as soon as it is added, so a
// producer can hand members over while it is still making the next ones, and
// the archive is complete moments after the last one. The central directory
// goes at the end, in name order, which is the order readers list. Sizes,
// offsets and counts beyond the classic limits get ZIP64 records.
//
// The archive is written under its name + ".tmp" and appears under its name
// only when Finish succeeds, flushed to the disk before the rename (and the
// folder after it), so a power cut after Finish never leaves an empty or
// partial archive under its name; a writer dropped before that (a failure, a
// cancelled job) removes the temporary file, so no reader ever sees a partial
// archive.

// How a member's bytes are kept.
enum class Method : uint16_t {
  kStore = 0,    // as they are: for data that is compressed already (PNG)
  kDeflate = 8,  // DEFLATE; stored instead when that would not make them smaller
};

// What the archive records about a member besides its bytes.
struct Member {
  std::string Name;       // name inside the archive, "/" between folders
  int64_t ModTime = 0;    // modification time, seconds since the epoch (UTC)
  uint32_t Mode = 0100644;  // st_mode: file type and permission bits
};

struct Settings {
  int DeflateLevel = 6;  // libdeflate level of kDeflate members
  // Sizes and offsets from this value on, and entry counts from Zip64Entries
  // on, are written as ZIP64 records. The defaults are the format's limits;
  // tests lower them to exercise the ZIP64 form on small archives.
  uint64_t Zip64Bytes = 0xFFFFFFFFu;
  uint64_t Zip64Entries = 0xFFFFu;
  mode_t FileMode = 0666;  // of the archive file, before the process's mask
};

class Writer {
 public:
  // Creates path + ".tmp"; errors name the archive.
  static std::pair<Writer, Error> Create(const std::string& path, const Settings& settings = {});

  Writer();
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends a member. nameRoom bytes are kept free in its local header so
  // that Rename can later give it a name up to that much longer without
  // moving its data. After the first failure every call returns that failure.
  Error Add(const Member& member, std::span<const uint8_t> data, Method method,
            size_t nameRoom = 0);

  // Gives the member added as number index (from 0) another name, in its
  // local header and in the directory. The name may be longer than the one
  // it was added with by at most the room reserved then.
  Error Rename(size_t index, const std::string& name);

  // Writes the central directory in name order and moves the archive to its
  // name. Two members of one name are refused.
  Error Finish();

  size_t Count() const;
  const std::string& NameOf(size_t index) const;
  const std::string& Path() const { return path_; }

 private:
  struct Entry;

  Error append(std::span<const uint8_t> bytes);
  Error flush();
  void startWriteback();
  Error fail(Error err);
  std::vector<uint8_t> localHeader(const Entry& e) const;
  // The members sorted by name, the order of the central directory.
  std::vector<const Entry*> inNameOrder() const;
  // Appends e's record of the central directory to out.
  void putCentralRecord(const Entry& e, std::vector<uint8_t>& out) const;
  // Appends the end records of a directory of dirSize bytes at dirOffset
  // (ZIP64 ones first when a figure does not fit the classic record) to out.
  void putEndRecords(uint64_t dirOffset, uint64_t dirSize, std::vector<uint8_t>& out) const;
  Error compressInto(std::span<const uint8_t> data, std::vector<uint8_t>& out);

  std::string path_;
  Settings settings_;
  AtomicFile file_;
  std::vector<Entry> entries_;
  std::vector<uint8_t> buffer_;      // bytes not yet written to the file
  std::vector<uint8_t> compressed_;  // scratch of kDeflate members
  uint64_t offset_ = 0;              // bytes of the archive so far, buffered ones included
  uint64_t handedOver_ = 0;          // bytes from the start handed to the disk's writeback
  libdeflate_compressor* deflater_ = nullptr;
  Error failed_;
  bool finished_ = false;
};

// DOS date and time (date in the high 16 bits) of a time in local time, as
// ZIP headers keep it: 2-second steps, clamped to 1980-2107.
uint32_t DosDateTime(int64_t unixTime);

}  // namespace zorv::zipwriter
