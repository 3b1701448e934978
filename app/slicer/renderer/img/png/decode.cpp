#include "slicer/renderer/img/png/decode.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "slicer/renderer/img/png/errors.h"
#include "slicer/renderer/img/png/spng_ctx.h"

namespace zorv::png {
namespace {

// Ancillary chunks (text, ICC profiles...) are kept small; we use none of them.
constexpr size_t kChunkSizeLimit = size_t(8) << 20;
constexpr size_t kChunkCacheLimit = size_t(64) << 20;

Error spngError(int ret) {
  if (ret == SPNG_ESIGNATURE) return FormatError("not a PNG file");
  if (ret == SPNG_IO_EOF) return FormatError("unexpected end of file");
  return FormatError(spng_strerror(ret));
}

std::pair<SpngCtx, Error> newDecoder() {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return {nullptr, Error("png: cannot create a decoder")};
  int ret = spng_set_image_limits(ctx.get(), kMaxDecodeDimension, kMaxDecodeDimension);
  if (ret == 0) ret = spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  if (ret != 0) return {nullptr, spngError(ret)};
  return {std::move(ctx), Error{}};
}

std::pair<Config, Error> readConfig(spng_ctx* ctx) {
  spng_ihdr ihdr{};
  if (int ret = spng_get_ihdr(ctx, &ihdr)) return {{}, spngError(ret)};
  Config c;
  c.Width = ihdr.width;
  c.Height = ihdr.height;
  c.BitDepth = ihdr.bit_depth;
  c.ColorType = ihdr.color_type;
  c.Interlaced = ihdr.interlace_method != 0;
  return {c, {}};
}

// 16-bit straight-alpha channel values to the high byte of premultiplied colour.
uint8_t premultiplied16(uint32_t v, uint32_t a) { return uint8_t((v * a / 0xFFFF) >> 8); }

std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Checks the header's size against the limits and the file's bytes, and
// gives the decoded size of the format chosen (fmt, RGBA8 or RGBA16) and
// whether the picture has transparency. dataBytes is what the file holds
// from the signature on (-1: unknown).
struct Checked {
  Config config;
  int fmt = SPNG_FMT_RGBA8;
  bool hasTrns = false;
  size_t size = 0;
};

std::pair<Checked, Error> check(spng_ctx* ctx, const Limits& limits, int64_t dataBytes) {
  auto [config, err] = readConfig(ctx);
  if (err) return {{}, std::move(err)};
  if (config.Width > limits.MaxWidth || config.Height > limits.MaxHeight) {
    return {{}, UnsupportedError("picture of " + sizeText(config.Width, config.Height) +
                                 " is larger than the " +
                                 sizeText(limits.MaxWidth, limits.MaxHeight) + " allowed")};
  }

  Checked c;
  c.config = config;
  spng_trns trns{};
  c.hasTrns = spng_get_trns(ctx, &trns) == 0;
  c.fmt = config.BitDepth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;

  if (int ret = spng_decoded_image_size(ctx, c.fmt, &c.size)) return {{}, spngError(ret)};
  const size_t pixels = size_t(config.Width) * size_t(config.Height);
  // The 16-bit scratch rows count too: they take 8 bytes per pixel.
  if (c.size > kMaxDecodedBytes || pixels > kMaxDecodedBytes / 4) {
    return {{}, UnsupportedError("picture of " + sizeText(config.Width, config.Height) +
                                 " is too large")};
  }
  if (dataBytes >= 0) {
    // Bytes of the filtered rows the header promises, at the file's own depth
    // (1 filter byte per row); bit depths below 8 pack several pixels a byte.
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = config.ColorType >= 0 && config.ColorType <= 6 ? kChannels[config.ColorType] : 4;
    const int64_t rowBits = config.Width * std::max(channels, 1) * config.BitDepth;
    const int64_t rows = config.Height * (1 + (rowBits + 7) / 8);
    if (rows > dataBytes * kMaxInflateRatio + 65536) {
      return {{}, FormatError("header promises a picture of " +
                              sizeText(config.Width, config.Height) +
                              " that the file's " + std::to_string(dataBytes) +
                              " bytes cannot hold")};
    }
  }
  return {c, Error{}};
}

bool hasAlpha(const Checked& c) {
  return c.config.ColorType == 4 || c.config.ColorType == 6 || c.hasTrns;
}

// 8-bit RGBA pixels with straight alpha to premultiplied colour, in place.
void premultiply8(uint8_t* pix, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 4) {
    const uint32_t a = pix[i + 3];
    if (a == 255) continue;
    // Same rounding as widening to 16 bits, multiplying and narrowing.
    for (int c = 0; c < 3; ++c) pix[i + c] = uint8_t(pix[i + c] * a * 257 / 255 >> 8);
  }
}

// 16-bit straight-alpha RGBA pixels to 8-bit premultiplied RGBA.
void narrow16(const uint16_t* wide, size_t pixels, uint8_t* pix) {
  for (size_t i = 0; i < pixels * 4; i += 4) {
    const uint32_t a = wide[i + 3];
    for (int c = 0; c < 3; ++c) pix[i + c] = premultiplied16(wide[i + c], a);
    pix[i + 3] = uint8_t(a >> 8);
  }
}

std::pair<Decoded, Error> decodeWith(spng_ctx* ctx, const Limits& limits, int64_t dataBytes) {
  auto [c, err] = check(ctx, limits, dataBytes);
  if (err) return {{}, std::move(err)};
  const Config& config = c.config;
  const size_t pixels = size_t(config.Width) * size_t(config.Height);

  Decoded out;
  out.Image.Width = config.Width;
  out.Image.Height = config.Height;
  out.Converted = !(config.ColorType == 2 && config.BitDepth == 8 && !c.hasTrns);
  std::vector<uint8_t>& pix = out.Image.Pix;

  if (c.fmt == SPNG_FMT_RGBA8) {
    pix.resize(c.size);
    if (int ret = spng_decode_image(ctx, pix.data(), pix.size(), c.fmt, SPNG_DECODE_TRNS)) {
      return {{}, spngError(ret)};
    }
    if (hasAlpha(c)) premultiply8(pix.data(), pix.size());
    return {std::move(out), Error{}};
  }

  std::vector<uint16_t> wideRows(c.size / 2);
  if (int ret = spng_decode_image(ctx, wideRows.data(), c.size, c.fmt, SPNG_DECODE_TRNS)) {
    return {{}, spngError(ret)};
  }
  pix.resize(pixels * 4);
  narrow16(wideRows.data(), pixels, pix.data());
  return {std::move(out), Error{}};
}

}  // namespace

std::pair<Config, Error> DecodeConfig(std::span<const uint8_t> file) {
  auto [ctx, err] = newDecoder();
  if (err) return {{}, std::move(err)};
  if (int ret = spng_set_png_buffer(ctx.get(), file.data(), file.size())) {
    return {{}, spngError(ret)};
  }
  return readConfig(ctx.get());
}

std::pair<Decoded, Error> Decode(std::span<const uint8_t> file, const Limits& limits) {
  auto [ctx, err] = newDecoder();
  if (err) return {{}, std::move(err)};
  if (int ret = spng_set_png_buffer(ctx.get(), file.data(), file.size())) {
    return {{}, spngError(ret)};
  }
  return decodeWith(ctx.get(), limits, static_cast<int64_t>(file.size()));
}

namespace {

// The bytes of a regular file from its current position on; -1 when that is
// not known (a pipe).
int64_t BytesLeft(std::FILE* file) {
  struct stat st {};
  const long at = std::ftell(file);
  if (at >= 0 && ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    return std::max<int64_t>(static_cast<int64_t>(st.st_size) - at, 0);
  }
  return -1;
}

}  // namespace

std::pair<Decoded, Error> DecodeFile(std::FILE* file, const Limits& limits) {
  auto [ctx, err] = newDecoder();
  if (err) return {{}, std::move(err)};
  const int64_t dataBytes = BytesLeft(file);
  if (int ret = spng_set_png_file(ctx.get(), file)) return {{}, spngError(ret)};
  return decodeWith(ctx.get(), limits, dataBytes);
}

std::pair<Config, Error> DecodeFileRows(std::FILE* file, const Limits& limits,
                                        const std::function<void(const Config&)>& header,
                                        const std::function<void(const uint8_t* rgba)>& row) {
  auto [ctx, err] = newDecoder();
  if (err) return {{}, std::move(err)};
  const int64_t dataBytes = BytesLeft(file);
  if (int ret = spng_set_png_file(ctx.get(), file)) return {{}, spngError(ret)};
  auto [c, checkErr] = check(ctx.get(), limits, dataBytes);
  if (checkErr) return {{}, std::move(checkErr)};
  const Config& config = c.config;
  const auto w = static_cast<size_t>(config.Width);
  header(config);
  if (config.Interlaced) {
    // The passes of an interlaced picture fill every row several times:
    // the whole picture is decoded first.
    auto [decoded, decodeErr] = decodeWith(ctx.get(), limits, dataBytes);
    if (decodeErr) return {{}, std::move(decodeErr)};
    for (int64_t y = 0; y < config.Height; ++y) {
      row(decoded.Image.Pix.data() + static_cast<size_t>(y) * w * 4);
    }
    return {config, Error{}};
  }
  if (int ret = spng_decode_image(ctx.get(), nullptr, 0, c.fmt,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return {{}, spngError(ret)};
  }
  const bool wide = c.fmt == SPNG_FMT_RGBA16;
  std::vector<uint8_t> pix(w * 4);
  std::vector<uint16_t> wideRow(wide ? w * 4 : 0);
  for (int64_t y = 0; y < config.Height; ++y) {
    const int ret = wide ? spng_decode_row(ctx.get(), wideRow.data(), wideRow.size() * 2)
                         : spng_decode_row(ctx.get(), pix.data(), pix.size());
    if (ret != 0 && !(ret == SPNG_EOI && y + 1 == config.Height)) return {{}, spngError(ret)};
    if (wide) {
      narrow16(wideRow.data(), w, pix.data());
    } else if (hasAlpha(c)) {
      premultiply8(pix.data(), pix.size());
    }
    row(pix.data());
  }
  return {config, Error{}};
}

}  // namespace zorv::png
