// Fuzzes the PNG decoder used for masks and frames read back: whatever the
// bytes, decoding ends without touching memory it does not own, never
// allocates for a picture larger than the limits, and a decoded picture has
// exactly 4 bytes per pixel. Read row by row (as masks are), the same bytes
// give the same picture.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "slicer/renderer/img/png/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  png::Limits limits;
  limits.MaxWidth = 2048;
  limits.MaxHeight = 2048;
  auto [decoded, err] = png::Decode(std::span<const uint8_t>(data, size), limits);
  const img::RGBAImage& image = decoded.Image;
  if (!err) {
    if (image.Width > limits.MaxWidth || image.Height > limits.MaxHeight) __builtin_trap();
    if (image.Pix.size() != static_cast<size_t>(image.Width * image.Height * 4)) __builtin_trap();
  }

  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // fmemopen wants at least one byte
  std::FILE* f = fmemopen(bytes.data(), size, "rb");
  if (f == nullptr) return 0;
  int64_t width = -1;
  std::vector<uint8_t> rows;
  auto [config, rowsErr] = png::DecodeFileRows(
      f, limits, [&](const png::Config& c) { width = c.Width; },
      [&](const uint8_t* rgba) {
        if (width < 0 || width > limits.MaxWidth) __builtin_trap();  // no row before the header
        rows.insert(rows.end(), rgba, rgba + width * 4);
      });
  std::fclose(f);
  if (!err && !rowsErr && rows != image.Pix) __builtin_trap();
  return 0;
}
