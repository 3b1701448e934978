#include "slicer/renderer/thumb/row_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zorv::thumb {
namespace {

std::vector<uint8_t> Inflate(const std::string& z, size_t n) {
  std::vector<uint8_t> out(n + 1);
  uLongf got = out.size();
  if (uncompress(out.data(), &got, reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK) return {};
  out.resize(got);
  return out;
}

// A layer-like picture: rows of blank, a disc of solid with shaded edges and
// a hole, each row behind its filter byte.
std::vector<uint8_t> Disc(size_t rowBytes, size_t rows) {
  std::vector<uint8_t> b;
  const double c = double(rows) / 2, r = double(rows) * 0.4;
  for (size_t y = 0; y < rows; ++y) {
    b.push_back(0);
    for (size_t x = 0; x < rowBytes; ++x) {
      const double d = std::hypot(double(x) * 2 - c, double(y) - c);
      const double inside = std::clamp(r - d, 0.0, 1.0) * std::clamp(d - r / 3, 0.0, 1.0);
      const auto shade = static_cast<uint8_t>(std::lround(inside * 15));
      b.push_back(static_cast<uint8_t>(shade << 4 | shade));
    }
  }
  return b;
}

struct Case {
  const char* Name;
  size_t Stride;
  std::function<std::vector<uint8_t>()> Bytes;
};

TEST(RowDeflater, InflatesToTheBytesGiven) {
  std::mt19937 rng(7);
  const auto noise = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  const auto fewValues = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng() % 3 == 0 ? 0xff : 0);
    return b;
  };
  const auto run = [](size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); };
  std::vector<Case> cases = {
      {"one byte", 1, [] { return std::vector<uint8_t>{42}; }},
      {"noise", 37, [&] { return noise(5000); }},
      {"short runs", 20, [&] { return fewValues(4000); }},
      {"all blank", 137, [&] { return run(137 * 200, 0); }},
      // Runs just past the longest match: tails of one and two bytes.
      {"run of 259", 1000, [&] { return run(259 + 1, 9); }},
      {"run of 260", 1000, [&] { return run(260 + 1, 9); }},
      {"run of 516", 1000, [&] { return run(516 + 1, 9); }},
      {"disc", 137, [] { return Disc(136, 250); }},
      {"disc, odd rows", 18, [] { return Disc(17, 33); }},
      // Rows too far apart for a copy of the row above.
      {"rows past the window", 40000, [&] {
         const std::vector<uint8_t> row = noise(40000);
         std::vector<uint8_t> b(row.size() * 2);
         std::copy(row.begin(), row.end(), b.begin());
         std::copy(row.begin(), row.end(), b.begin() + static_cast<std::ptrdiff_t>(row.size()));
         return b;
       }},
  };
  for (size_t stride = 1; stride <= 33; ++stride) {
    cases.push_back({"repeated noisy row", stride, [&, stride] {
                       std::vector<uint8_t> row = noise(stride), b;
                       for (int y = 0; y < 9; ++y) b.insert(b.end(), row.begin(), row.end());
                       return b;
                     }});
  }
  // One deflater for all: what one picture leaves must not reach the next.
  RowDeflater deflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ", stride " + std::to_string(c.Stride));
    const std::vector<uint8_t> bytes = c.Bytes();
    std::string z = "kept";
    deflater.Deflate(bytes.data(), bytes.size(), c.Stride, z);
    ASSERT_EQ(z.substr(0, 4), "kept");  // appended, not replaced
    EXPECT_EQ(Inflate(z.substr(4), bytes.size()), bytes);
  }
}

// What the pictures are made of packs at least about as small as a general
// compressor at its quickest level packs it.
TEST(RowDeflater, PacksALayerAsSmallAsAQuickCompressor) {
  const std::vector<uint8_t> disc = Disc(136, 250);
  std::string z;
  RowDeflater().Deflate(disc.data(), disc.size(), 137, z);
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  ASSERT_NE(c, nullptr);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, disc.size()));
  const size_t quick = libdeflate_zlib_compress(c, disc.data(), disc.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  ASSERT_GT(quick, 0u);
  EXPECT_LE(z.size(), quick * 11 / 10) << "ours " << z.size() << ", level 1 " << quick;
  EXPECT_LT(z.size(), disc.size() / 4);
}

}  // namespace
}  // namespace zorv::thumb
