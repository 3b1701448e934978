// Fuzzes the PNG decoder used for masks and frames read back: whatever the
// bytes, decoding ends without touching memory it does not own, never
// allocates for a picture larger than the limits, and a decoded picture has
// exactly 4 bytes per pixel.

#include <cstdint>
#include <span>

#include "slicer/renderer/img/png/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  png::Limits limits;
  limits.MaxWidth = 2048;
  limits.MaxHeight = 2048;
  auto [decoded, err] = png::Decode(std::span<const uint8_t>(data, size), limits);
  if (err) return 0;
  const img::RGBAImage& image = decoded.Image;
  if (image.Width > limits.MaxWidth || image.Height > limits.MaxHeight) __builtin_trap();
  if (image.Pix.size() != static_cast<size_t>(image.Width * image.Height * 4)) __builtin_trap();
  return 0;
}
