// Fuzzes the frame encoder's run deflater: the input makes a picture (grey or
// RGBA, any size up to rows wider than the deflate window, any drawn part and
// blank colour, garbage outside the drawn part) and the stream it writes must
// inflate, with libdeflate's own decompressor, to exactly the rows the
// picture stands for: the filter byte 0, then R, G, B of each pixel, the
// blank colour outside the drawn part.
//
// Input: byte 0-1 the width, 2 the height, 3 the kind (bit 0 grey, bit 1 a
// colour blank), 4 the blank value, 5-8 the drawn part's edges (in 64ths of
// the picture, past its sides too), the rest the pixels, repeated as often
// as the picture needs (so that rows repeat, as in frames).

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "slicer/renderer/img/png/run_deflate.h"

namespace {

struct Collect final : zorv::png::ByteSink {
  void Append(std::span<const uint8_t> data) override {
    Bytes.insert(Bytes.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> Bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  if (size < 10) return 0;
  const int64_t w = 1 + (data[0] | data[1] << 8) % 12000;
  const int64_t h = 1 + data[2] % 24;
  if (w * h > 100000) return 0;
  const bool grey = (data[3] & 1) != 0;
  const uint8_t b = data[4];
  const std::array<uint8_t, 3> blank =
      (data[3] & 2) != 0 && !grey ? std::array<uint8_t, 3>{b, uint8_t(b ^ 0x55), uint8_t(b ^ 0xAA)}
                                  : std::array<uint8_t, 3>{b, b, b};
  const auto edge = [](uint8_t v, int64_t side) { return (int64_t(v % 80) - 8) * side / 64; };
  const img::PixelRect drawn{edge(data[5], w), edge(data[6], h), edge(data[7], w),
                             edge(data[8], h)};
  const std::span<const uint8_t> source(data + 9, size - 9);

  const size_t bpp = grey ? 1 : 4;
  std::vector<uint8_t> pix(bpp * size_t(w * h));
  for (size_t i = 0; i < pix.size(); ++i) pix[i] = source[i % source.size()];

  img::RGBAView view(pix, w, h);
  view.BytesPerPixel = int(bpp);
  view.Drawn = drawn;
  view.Blank = blank;
  png::RunDeflater deflater;
  Collect out;
  deflater.Compress(view, out);

  const img::PixelRect inside = drawn.Within(w, h);
  std::vector<uint8_t> expected;
  expected.reserve(size_t(h * (3 * w + 1)));
  for (int64_t y = 0; y < h; ++y) {
    expected.push_back(0);
    for (int64_t x = 0; x < w; ++x) {
      const bool in = x >= inside.X0 && x < inside.X1 && y >= inside.Y0 && y < inside.Y1;
      const uint8_t* p = &pix[bpp * size_t(y * w + x)];
      for (size_t c = 0; c < 3; ++c) expected.push_back(!in ? blank[c] : p[grey ? 0 : c]);
    }
  }
  std::vector<uint8_t> rows(expected.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      d, out.Bytes.data(), out.Bytes.size(), rows.data(), rows.size(), &got);
  libdeflate_free_decompressor(d);
  if (result != LIBDEFLATE_SUCCESS || got != rows.size() || rows != expected) __builtin_trap();
  return 0;
}
