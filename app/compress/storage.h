#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file.h"
#include "compress/zip_handle.h"

namespace zorv::compress {

// The writer of a sliced package: a ZIP archive whose members are added from
// any thread while the job runs ("1", "2", ... as layer workers finish, the
// preview picture, the job's options last), each DEFLATE-compressed, in the
// order they were added.
//
// The package appears under its name only when Close has written all of it:
// until then the archive lives under a temporary name beside it, and a
// storage dropped without a successful Close leaves nothing behind, not even
// a partial file. A member that could not be added makes the package
// incomplete, so Close then refuses to write it.
//
// Members are kept in memory until Close compresses and writes them; the
// records of a package are small beside the frames they stand for.
class Storage {
 public:
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Where the package appears once closed.
  const std::string& Path() const { return path_; }

  // Adds content as member name. Holds the storage's lock for the whole
  // member, so members never interleave; prepare the content before.
  Error AddStringFile(const std::string& name, std::string content);
  // Reads the whole file at path and adds it as member name. A file that
  // cannot be read adds nothing and leaves the package complete.
  Error AddFile(const std::string& name, const std::string& path);
  // Adds value in its record encoding: EncodeRecord(value), declared beside
  // the value's type, returning the bytes and an error. Encoding runs before
  // the lock is taken; when it fails nothing is added.
  template <typename T>
  Error AddStruct(const std::string& name, const T& value) {
    auto [bytes, err] = EncodeRecord(value);
    if (err) return err;
    return AddStringFile(name, std::move(bytes));
  }
  // Compresses and writes every member, then gives the package its name.
  // Nothing can be added afterwards.
  Error Close();

 private:
  friend std::pair<std::unique_ptr<Storage>, Error> NewStorage(const std::string& path);
  Storage() = default;

  Error failMember(const std::string& name, const std::string& reason);
  void removeFiles();

  std::mutex mu_;  // one member at a time
  ZipOwner dest_;
  std::string path_;  // the package's name
  AtomicFile work_;  // the archive's file until Close gives it path_
  bool reserved_ = false;  // path_ was created here (a temporary package) and is ours to remove
  bool closed_ = false;
  bool written_ = false;
  std::string failed_;  // the first member that could not be added
  // Member bytes; the archive reads them only when it is written, and a
  // deque never moves what it holds.
  std::deque<std::string> contents_;
};

// Opens a package for writing at path, or, with an empty path, at a new file
// in the system's temporary folder named "export" followed by random digits.
// Fails (naming the file) when the file cannot be created there.
std::pair<std::unique_ptr<Storage>, Error> NewStorage(const std::string& path);

}  // namespace zorv::compress
