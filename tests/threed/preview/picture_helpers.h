#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::preview::testing {

// A PNG file decoded by libspng to 8-bit RGBA exactly as stored (no
// premultiplication): empty when the file is missing or not a PNG.
struct Picture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pix;

  const uint8_t* At(int x, int y) const { return Pix.data() + (size_t(y) * Width + x) * 4; }
  int DrawnPixels() const;
};

Picture ReadPicture(const std::string& path);

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  // Names of the folder's entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

}  // namespace zorv::preview::testing
