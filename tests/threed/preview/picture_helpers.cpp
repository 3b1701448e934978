/*
 * Reads a saved PNG back as 8-bit RGBA through libspng, and gives each test its own folder. A read
 * that fails at any step returns an empty Picture. TempDir clears its folder when made and when
 * destroyed, so a test sees only what the code under test wrote there.
 */
#include "picture_helpers.h"

#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace zorv::preview::testing {

int Picture::DrawnPixels() const {
  int n = 0;
  // Alpha is byte 3 of each 4-byte pixel, and any alpha above 0 counts.
  for (size_t i = 3; i < Pix.size(); i += 4) n += Pix[i] != 0;
  return n;
}

Picture ReadPicture(const std::string& path) {
  Picture p;
  // The file and the spng context are both released on every early return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return p;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_file(ctx.get(), f.get());
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return p;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return p;
  std::vector<uint8_t> pix(size);
  if (spng_decode_image(ctx.get(), pix.data(), size, SPNG_FMT_RGBA8, 0) != 0) return p;
  // Width and Height are set only after a full decode, so a Width of 0 marks any failure.
  p.Width = int(ihdr.width);
  p.Height = int(ihdr.height);
  p.Pix = std::move(pix);
  return p;
}

TempDir::TempDir() {
  static int counter = 0;
  // The process id and a counter inside the process keep apart the folders of parallel test runs
  // and of several TempDirs.
  path_ = (std::filesystem::temp_directory_path() /
           ("zorv-preview-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
              .string();
  // Anything left under the same name by an earlier run is removed first.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports a failure instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    names.push_back(e.path().filename().string());
  }
  // Sorted, so tests can compare the names with an exact vector.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorv::preview::testing
