#include "slicer/renderer/img/png/rgb_rows.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>

namespace zorv::png {
namespace {

using ConvertFn = void (*)(const uint8_t*, size_t, uint8_t*);

struct Variant {
  std::string Name;
  ConvertFn Fn;
};

std::vector<Variant> variants() {
  std::vector<Variant> v = {{"chosen", RGBAToRGB}, {"scalar", detail::RGBAToRGBScalar}};
#if defined(__x86_64__) || defined(__i386__)
  if (detail::HasSsse3()) v.push_back({"ssse3", detail::RGBAToRGBSsse3});
  if (detail::HasAvx2()) v.push_back({"avx2", detail::RGBAToRGBAvx2});
#endif
  return v;
}

// Every variant copies R, G, B of every pixel and writes nothing past the
// 3 * pixels bytes of its output (checked with guard bytes).
TEST(RGBAToRGBTest, VariantsAgreeAndStayInBounds) {
  std::mt19937 rng(17);
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 70; ++n) counts.push_back(n);
  for (size_t n : {255, 256, 257, 3840, 3841}) counts.push_back(n);
  for (const Variant& v : variants()) {
    for (size_t n : counts) {
      SCOPED_TRACE(v.Name + " " + std::to_string(n) + " pixels");
      std::vector<uint8_t> rgba(4 * n);
      for (auto& b : rgba) b = uint8_t(rng());
      std::vector<uint8_t> out(3 * n + 64, 0xAB);
      v.Fn(rgba.data(), n, out.data());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[3 * i], rgba[4 * i]) << i;
        ASSERT_EQ(out[3 * i + 1], rgba[4 * i + 1]) << i;
        ASSERT_EQ(out[3 * i + 2], rgba[4 * i + 2]) << i;
      }
      for (size_t i = 3 * n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    }
  }
}

// Every grey variant writes each byte three times and nothing past the
// 3 * pixels bytes of its output.
TEST(GreyToRGBTest, VariantsAgreeAndStayInBounds) {
  std::vector<Variant> greys = {{"chosen", GreyToRGB}, {"scalar", detail::GreyToRGBScalar}};
#if defined(__x86_64__) || defined(__i386__)
  if (detail::HasSsse3()) greys.push_back({"ssse3", detail::GreyToRGBSsse3});
#endif
  std::mt19937 rng(19);
  for (const Variant& v : greys) {
    for (size_t n : {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 255, 3841}) {
      SCOPED_TRACE(v.Name + " " + std::to_string(n) + " pixels");
      std::vector<uint8_t> grey(n);
      for (auto& b : grey) b = uint8_t(rng());
      std::vector<uint8_t> out(3 * n + 64, 0xAB);
      v.Fn(grey.data(), n, out.data());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[3 * i], grey[i]) << i;
        ASSERT_EQ(out[3 * i + 1], grey[i]) << i;
        ASSERT_EQ(out[3 * i + 2], grey[i]) << i;
      }
      for (size_t i = 3 * n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    }
  }
}

TEST(RGBAToRGBTest, FilteredRowsStartWithFilterZero) {
  const size_t w = 5, rows = 3;
  std::vector<uint8_t> rgba(4 * w * (rows + 1));
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i + 1);
  std::vector<uint8_t> out(rows * (3 * w + 1), 0xCD);
  WriteFilteredRows(rgba.data(), 4, w, 1, rows, out.data());
  for (size_t r = 0; r < rows; ++r) {
    EXPECT_EQ(out[r * 16], 0);
    for (size_t x = 0; x < w; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(out[r * 16 + 1 + 3 * x + c], rgba[4 * ((r + 1) * w + x) + c]);
      }
    }
  }
}

// The checksum read from grey bytes is the checksum of their RGB bytes, from
// any starting value: lengths around the 16-pixel steps and the reduction
// every 4096 pixels, all-white rows (the largest sums) and random bytes.
TEST(GreyAsRGBAdler32Test, EqualsTheChecksumOfTheRGBBytes) {
  using AdlerFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);
  std::vector<std::pair<std::string, AdlerFn>> fns = {
      {"chosen", GreyAsRGBAdler32}, {"scalar", detail::GreyAsRGBAdler32Scalar}};
#if defined(__x86_64__) || defined(__i386__)
  if (detail::HasAvx2()) fns.push_back({"avx2", detail::GreyAsRGBAdler32Avx2});
#endif
  std::mt19937 rng(23);
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 70; ++n) counts.push_back(n);
  for (size_t n : {4095, 4096, 4097, 4096 + 31, 4096 + 32, 8191, 8192 + 33, 11520, 65536 + 17,
                   300000}) {
    counts.push_back(n);
  }
  for (const auto& [name, fn] : fns) {
    for (size_t n : counts) {
      for (int fill : {-1, 255, 0}) {
        SCOPED_TRACE(name + " " + std::to_string(n) + " pixels, fill " + std::to_string(fill));
        std::vector<uint8_t> grey(n);
        for (auto& b : grey) b = fill < 0 ? uint8_t(rng()) : uint8_t(fill);
        std::vector<uint8_t> rgb(3 * n);
        detail::GreyToRGBScalar(grey.data(), n, rgb.data());
        const uint32_t start = fill == 0 ? 1u : uint32_t(rng() % 65521) << 16 | uint32_t(rng() % 65521);
        // (libdeflate answers 1 for no buffer at all, so no bytes keep the start.)
        const uint32_t want = n == 0 ? start : libdeflate_adler32(start, rgb.data(), rgb.size());
        ASSERT_EQ(fn(start, grey.data(), n), want);
      }
    }
  }
}

// Rows as frames have them, long runs with short stretches of edge shades
// between them, at every alignment to the blocks summed in closed form; and
// runs of one value far longer than the base, against the bytes themselves.
TEST(GreyAsRGBAdler32Test, RunsAndEdgesAsFramesHaveThem) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<uint8_t> grey;
    const size_t n = 1 + rng() % 5000;
    while (grey.size() < n) {
      const bool edge = rng() % 3 == 0;
      const size_t len = edge ? 1 + rng() % 5 : 1 + rng() % 400;
      const uint8_t v = edge ? uint8_t(rng()) : (rng() % 2 ? 255 : 0);
      grey.insert(grey.end(), len, v);
    }
    grey.resize(n);
    std::vector<uint8_t> rgb(3 * n);
    detail::GreyToRGBScalar(grey.data(), n, rgb.data());
    const uint32_t start = uint32_t(rng() % 65521) << 16 | uint32_t(rng() % 65521);
    ASSERT_EQ(GreyAsRGBAdler32(start, grey.data(), n), libdeflate_adler32(start, rgb.data(), rgb.size()));
  }
  for (const uint64_t bytes : {1ull, 2ull, 65520ull, 65521ull, 65522ull, 131043ull, 1000001ull, 59000000ull}) {
    for (const uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(255)}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes of " + std::to_string(v));
      const std::vector<uint8_t> run(bytes, v);
      const uint32_t start = 0xABCD1234u % (65521u << 16);
      ASSERT_EQ(ConstantAdler32(start, v, bytes), libdeflate_adler32(start, run.data(), run.size()));
    }
  }
}

}  // namespace
}  // namespace zorv::png
