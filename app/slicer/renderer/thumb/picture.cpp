#include "slicer/renderer/thumb/picture.h"

#include "base/spares.h"
#include "slicer/renderer/thumb/row_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace zorv::thumb {
namespace {

// What making a picture needs besides the picture: its rows before
// compression, a row of shades, the compressor and what it writes, handed
// from one layer's picture to the next.
struct Scratch {
  std::vector<uint8_t> raw, shades;
  RowDeflater deflater;
  std::string idat;
};
Spares<Scratch> scratches;

}  // namespace

std::string GreyPng(const std::vector<uint8_t>& grey, int64_t width, int64_t height) {
  if (width < 1 || height < 1 || grey.size() != static_cast<size_t>(width * height)) return {};
  // Sixteen shades are plenty for a look at a layer, and take half the
  // bytes of 256 before compression and less after: two pixels a byte.
  const int64_t rowBytes = (width + 1) / 2;
  // Each row after its filter byte (none), deflated in one go by runs and
  // copies of the row above (RowDeflater).
  Scratch scratch = scratches.Take();
  std::vector<uint8_t>& raw = scratch.raw;
  std::vector<uint8_t>& shades = scratch.shades;
  raw.resize(static_cast<size_t>((rowBytes + 1) * height));
  shades.resize(static_cast<size_t>(rowBytes * 2));
  uint8_t* __restrict s = shades.data();
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* __restrict in = grey.data() + y * width;
    // (v * 15 + 127) / 255, the nearest of 16 shades: the high half of
    // (v * 15 + 128) * 257, all in 16-bit lanes.
    for (int64_t x = 0; x < width; ++x) {
      const auto t = static_cast<uint16_t>(in[x] * 15 + 128);
      s[x] = static_cast<uint8_t>((uint32_t{t} * 257u) >> 16);
    }
    if (width % 2) s[width] = 0;
    uint8_t* __restrict out = raw.data() + y * (rowBytes + 1);
    out[0] = 0;
    for (int64_t x = 0; x < rowBytes; ++x) out[x + 1] = static_cast<uint8_t>(s[2 * x] << 4 | s[2 * x + 1]);
  }
  std::string& idat = scratch.idat;
  idat.clear();
  scratch.deflater.Deflate(raw.data(), raw.size(), static_cast<size_t>(rowBytes + 1), idat);

  std::string out = "\x89PNG\r\n\x1a\n";
  const auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
  };
  const auto chunk = [&](const char* type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    const size_t at = out.size();
    out.append(type, 4);
    out += data;
    be32(out, libdeflate_crc32(0, out.data() + at, out.size() - at));
  };
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(width));
  be32(ihdr, static_cast<uint32_t>(height));
  ihdr += std::string{'\x04', '\x00', '\x00', '\x00', '\x00'};  // 4-bit grey, no interlace
  chunk("IHDR", ihdr);
  chunk("IDAT", idat);
  chunk("IEND", {});
  scratches.Give(std::move(scratch));
  return out;
}

void MakePicture(area::Thumb& t, const std::atomic<int64_t>& made) {
  if (!t.Made || made.load(std::memory_order_relaxed) > kPictureBudget) return;
  if (t.Width <= 0 || t.Height <= 0) {
    static const std::string blank = GreyPng({0}, 1, 1);
    t.Png = blank;
    return;
  }
  t.Png = GreyPng(t.Grey, t.Width, t.Height);
}

std::vector<uint8_t> GreyOfPicture(const std::string& png, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return {};
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  // Signature, IHDR (13 bytes), then the one IDAT chunk.
  constexpr size_t kIhdr = 8, kIdat = kIhdr + 8 + 13 + 4;
  if (png.size() < kIdat + 8 || png.compare(kIhdr + 4, 4, "IHDR") != 0 ||
      be32(kIhdr + 8) != uint64_t(width) || be32(kIhdr + 12) != uint64_t(height) ||
      png[kIhdr + 16] != 4 || png[kIhdr + 17] != 0 || png.compare(kIdat + 4, 4, "IDAT") != 0) {
    return {};
  }
  const size_t idat = be32(kIdat);
  if (png.size() - (kIdat + 8) < idat) return {};
  const int64_t rowBytes = (width + 1) / 2;
  std::vector<uint8_t> raw(static_cast<size_t>((rowBytes + 1) * height));
  // Rare (a page whose pictures must be made again): a decompressor each.
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> z(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!z || libdeflate_zlib_decompress(z.get(), png.data() + kIdat + 8, idat, raw.data(), raw.size(),
                                       nullptr) != LIBDEFLATE_SUCCESS) {
    return {};
  }
  std::vector<uint8_t> grey(static_cast<size_t>(width * height));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = raw.data() + y * (rowBytes + 1);
    if (in[0] != 0) return {};  // GreyPng filters no row
    ++in;
    uint8_t* out = grey.data() + y * width;
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t two = in[x / 2];
      out[x] = static_cast<uint8_t>((x % 2 ? two & 15 : two >> 4) * 17);
    }
  }
  return grey;
}

}  // namespace zorv::thumb
