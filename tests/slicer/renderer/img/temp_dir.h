/*
 * Gives each test its own temporary folder, plus helpers to read and write whole files. TempDir
 * builds a unique path, creates it, hands out child paths through operator/ and lists entries by
 * name. The folder is removed when the object goes out of scope.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorv::img::testing {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    // A static counter, combined with the process id, makes each TempDir in a run get a distinct
    // name.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("zorv-img-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears anything left under the same name by an earlier process with the same pid.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload makes a failed removal be ignored rather than thrown from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted, since two copies would both remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

  // Names of the folder's entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // Lists only the top level, not nested entries.
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // If the file cannot be opened, the stream yields no characters and the result is empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // Nothing here checks whether the write succeeded.
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace zorv::img::testing
