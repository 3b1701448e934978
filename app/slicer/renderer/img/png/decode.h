#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/img/image.h"

namespace zorv::png {

// Limits for files we did not write ourselves: no side longer than this, and
// no decoded picture above kMaxDecodedBytes, so a hostile header cannot make
// us allocate gigabytes.
inline constexpr uint32_t kMaxDecodeDimension = 1u << 16;
inline constexpr size_t kMaxDecodedBytes = size_t(1) << 30;

// What a caller can use: a mask or a frame read back is never larger than the
// job's frame, so nothing larger is decoded.
struct Limits {
  int64_t MaxWidth = kMaxDecodeDimension;
  int64_t MaxHeight = kMaxDecodeDimension;
};

// Deflate cannot expand data by more than about 1032 to 1, so a file of n
// bytes cannot hold more than this many bytes of rows; a header that
// promises more is refused before any picture memory is taken.
inline constexpr int64_t kMaxInflateRatio = 1032;

// What the header of a PNG file says.
struct Config {
  int64_t Width = 0;
  int64_t Height = 0;
  int BitDepth = 0;
  int ColorType = 0;
  bool Interlaced = false;
};

// A decoded picture as 8-bit RGBA. Converted is false only when the file held
// 8-bit truecolour without transparency, the one kind that maps onto RGBA
// bytes without any change; every other kind was converted (pixels with
// transparency get their colour multiplied by their alpha, as an RGBA picture
// holds premultiplied colour).
struct Decoded {
  img::RGBAImage Image;
  bool Converted = false;
};

std::pair<Config, Error> DecodeConfig(std::span<const uint8_t> file);
std::pair<Decoded, Error> Decode(std::span<const uint8_t> file, const Limits& limits = {});
// Reads from an open file, from its current position.
std::pair<Decoded, Error> DecodeFile(std::FILE* file, const Limits& limits = {});
// The same picture handed over a row at a time, top to bottom: header gets
// the file's header once it has passed the limits, then row gets each row's
// Width pixels of 8-bit RGBA, converted as DecodeFile converts them, in a
// buffer that the next row reuses. Only an interlaced file is decoded whole
// first. On an error, the rows already handed over are all there is.
std::pair<Config, Error> DecodeFileRows(std::FILE* file, const Limits& limits,
                                        const std::function<void(const Config&)>& header,
                                        const std::function<void(const uint8_t* rgba)>& row);

}  // namespace zorv::png
