#pragma once

// Independent checks of PNG bytes for the tests: chunk parsing with CRC
// verification, zlib inflation and decoding with libspng, none of which goes
// through the code under test.

#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "slicer/renderer/img/image.h"

namespace zorv::png::testing {

struct Chunk {
  std::string Type;
  std::vector<uint8_t> Data;
  bool CrcOk = false;
};

inline uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Splits a PNG file into its chunks; nullopt when the signature is wrong or a
// chunk runs past the end.
inline std::optional<std::vector<Chunk>> ParseChunks(const std::vector<uint8_t>& file) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return std::nullopt;
  std::vector<Chunk> chunks;
  size_t pos = 8;
  while (pos < file.size()) {
    if (file.size() - pos < 12) return std::nullopt;
    const uint32_t len = ReadBE32(&file[pos]);
    if (file.size() - pos - 12 < len) return std::nullopt;
    Chunk c;
    c.Type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.Data.assign(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + len));
    const uint32_t crc = uint32_t(::crc32(0, &file[pos + 4], 4 + len));
    c.CrcOk = crc == ReadBE32(&file[pos + 8 + len]);
    chunks.push_back(std::move(c));
    pos += 12 + len;
  }
  return chunks;
}

inline std::vector<uint8_t> JoinIdat(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> out;
  for (const auto& c : chunks) {
    if (c.Type == "IDAT") out.insert(out.end(), c.Data.begin(), c.Data.end());
  }
  return out;
}

// Inflates a whole zlib stream with zlib; nullopt unless the stream is valid,
// complete (Adler-32 checked) and followed by nothing.
inline std::optional<std::vector<uint8_t>> Inflate(const std::vector<uint8_t>& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  int ret = Z_OK;
  while (ret == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    ret = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    if (ret == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool ok = ret == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

// The filtered rows a frame should produce: per row 0, then R, G, B per pixel.
inline std::vector<uint8_t> ExpectedRows(const img::RGBAView& image) {
  std::vector<uint8_t> out;
  out.reserve(size_t(image.Height * (3 * image.Width + 1)));
  for (int64_t y = 0; y < image.Height; ++y) {
    out.push_back(0);
    for (int64_t x = 0; x < image.Width; ++x) {
      const uint8_t* p = &image.Pix[size_t(4 * (y * image.Width + x))];
      out.insert(out.end(), p, p + 3);
    }
  }
  return out;
}

// The R, G, B bytes of a frame, row after row, without filter bytes.
inline std::vector<uint8_t> ExpectedRGB(const img::RGBAView& image) {
  std::vector<uint8_t> out;
  out.reserve(size_t(image.Height * image.Width * 3));
  for (size_t i = 0; i < size_t(image.Width * image.Height); ++i) {
    out.insert(out.end(), &image.Pix[4 * i], &image.Pix[4 * i] + 3);
  }
  return out;
}

struct SpngPicture {
  spng_ihdr Header{};
  std::vector<uint8_t> Pix;  // in the format asked for
};

// Decodes with libspng directly; nullopt on any decoder error.
inline std::optional<SpngPicture> SpngDecode(const std::vector<uint8_t>& file, int fmt) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  SpngPicture pic;
  size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
            spng_get_ihdr(ctx, &pic.Header) == 0 &&
            spng_decoded_image_size(ctx, fmt, &size) == 0;
  if (ok) {
    pic.Pix.resize(size);
    ok = spng_decode_image(ctx, pic.Pix.data(), size, fmt, 0) == 0;
  }
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  return pic;
}

// Builds a PNG file by hand: IHDR from the arguments, then `before` chunks,
// one IDAT of the zlib-compressed `raw` (filtered rows), IEND.
inline std::vector<uint8_t> BuildPng(uint32_t width, uint32_t height, uint8_t depth,
                                     uint8_t colorType, const std::vector<uint8_t>& raw,
                                     const std::vector<Chunk>& before = {},
                                     uint8_t interlace = 0) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&out](const std::string& type, const std::vector<uint8_t>& data) {
    PutBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(::crc32(0, &out[start], uInt(4 + data.size()))));
  };
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, width);
  PutBE32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, interlace});
  chunk("IHDR", ihdr);
  for (const auto& c : before) chunk(c.Type, c.Data);
  uLongf bound = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(bound);
  compress2(z.data(), &bound, raw.data(), uLong(raw.size()), 6);
  z.resize(bound);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

}  // namespace zorv::png::testing
