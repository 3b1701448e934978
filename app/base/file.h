#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace zorv {

// "<op> <path>: <reason>", the one form every file error of the program
// takes, so a user always learns which file failed and why.
Error FileError(std::string_view op, const std::string& path, int errnum);
// The same with a reason of our own ("it is a folder, not a file").
Error FileError(std::string_view op, const std::string& path, std::string_view reason);

// Owner of an open POSIX file descriptor and the path it was opened under
// (for messages). Move-only; closes on destruction. Close() reports what the
// destructor would swallow: a write-back failure that surfaces only then.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // flags as for open(2); O_CLOEXEC is always added.
  static std::pair<File, Error> Open(const std::string& path, int flags, mode_t mode = 0666);
  static std::pair<File, Error> OpenRead(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Writes every byte, retrying short writes and interrupted calls.
  Error WriteAll(std::span<const uint8_t> bytes);
  // Reads up to bytes.size() bytes; returns how many (0 at the end).
  std::pair<size_t, Error> Read(std::span<uint8_t> bytes);
  // The file's size in bytes.
  std::pair<int64_t, Error> Size() const;
  Error Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// A file that appears under its name only when it is complete: it is
// written under a temporary name beside it and renamed by Commit(). Dropped
// without a commit (a failure on the way), the temporary file is removed, so
// no reader ever sees a partial file and no stray temporary is left behind.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Opens path + ".tmp" (TempPathFor) for writing through Out().
  static std::pair<AtomicFile, Error> Create(const std::string& path, mode_t mode = 0666);
  // For a library that writes a file by its name itself: creates an empty
  // file of a name no one else uses beside path (path + "." + random digits
  // + ".tmp", made exclusively, so two writers of one path never share it)
  // and keeps nothing open. The library writes (or replaces) TempPath();
  // Commit and CommitDurable then move whatever is there to path. Errors
  // say "cannot create <path>: <reason>".
  static std::pair<AtomicFile, Error> Reserve(const std::string& path, mode_t mode = 0666);

  // The temporary name Create writes path under. For a process that ends
  // at once (a second interrupt) and must remove the temporary file of a
  // writer still at work on another thread.
  static std::string TempPathFor(const std::string& path) { return path + ".tmp"; }

  // The open temporary file (Create only).
  File& Out() { return file_; }
  const std::string& Path() const { return path_; }
  const std::string& TempPath() const { return temp_; }

  // Closes the temporary file (reporting late write failures) and moves it
  // to its final name, replacing what was there. The bytes may still be in
  // the page cache: for files that are made again when lost (frames).
  Error Commit();
  // As Commit, but the file reaches the disk before it takes its name, and
  // the name after: the data is flushed (fdatasync) before the rename and
  // the folder afterwards (fsync). A power cut never leaves an empty or
  // partial file under the final name. For what a run promises on exit 0.
  Error CommitDurable();

 private:
  void discard();
  Error commit(bool durable);

  File file_;          // open while Create's file is being written
  std::string path_;   // the final name
  std::string temp_;   // the temporary name
  bool pending_ = false;  // temp_ exists and is ours to remove or rename
};

// Writes bytes to path through a temporary name (see AtomicFile).
Error WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0666);
Error WriteFileAtomic(const std::string& path, std::string_view text, mode_t mode = 0666);
// The same, committed to the disk (AtomicFile::CommitDurable).
Error WriteFileDurable(const std::string& path, std::string_view text, mode_t mode = 0666);

// Creates a file that did not exist, named prefix + random digits + suffix
// (O_EXCL), and returns its name: a name of one's own in a shared folder.
// Errors say "cannot create <prefix>…<suffix>: <reason>".
std::pair<std::string, Error> CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                               mode_t mode = 0666);

// Flushes the folder holding path, so a name just given there survives a
// power cut.
Error SyncFolderOf(const std::string& path);

// Whether a file can be created in the folder that would hold path: a file
// of a unique name is created there and removed again. Errors name the
// folder and the reason (missing, not a folder, read-only, ...).
Error CheckCanCreate(const std::string& path);

// Whether two paths name the same existing file (same device and inode; a
// path that does not exist names no file).
bool SameFile(const std::string& a, const std::string& b);

// Reads a whole file that must not exceed maxBytes: the limit is checked
// against the file's size before anything is allocated.
std::pair<std::string, Error> ReadFileLimited(const std::string& path, int64_t maxBytes);

}  // namespace zorv
