// Frame encoding at 3840x2160. Run: build/bench/png/bench_png
// Each frame kind is drawn once; the benchmarks time only the encoding steps.
// Frame kinds by index: 0 blank, 1 small part, 2 large part with holes,
// 3 honeycomb, 4 noise. Labels give the compressed size.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "slicer/renderer/img/png/buffer_pool.h"
#include "slicer/renderer/img/png/encoder.h"
#include "slicer/renderer/img/png/frames_helpers.h"
#include "slicer/renderer/img/png/rgb_rows.h"
#include "slicer/renderer/img/png/run_deflate.h"
#include "slicer/renderer/img/save.h"

namespace {

using namespace zorv;

constexpr int64_t kWidth = 3840;
constexpr int64_t kHeight = 2160;

enum Kind { kBlank, kSmall, kLarge, kHoneycomb, kNoise };
const char* kKindNames[] = {"blank", "small_part", "large_part", "honeycomb", "noise"};

const img::RGBAImage& frame(int kind) {
  static std::map<int, img::RGBAImage> frames;
  auto it = frames.find(kind);
  if (it != frames.end()) return it->second;
  img::RGBAImage image;
  switch (kind) {
    case kBlank: image = png::testing::BlankFrame(kWidth, kHeight); break;
    case kSmall: image = png::testing::SmallPartFrame(kWidth, kHeight); break;
    case kLarge: image = png::testing::LargePartFrame(kWidth, kHeight); break;
    case kHoneycomb: image = png::testing::HoneycombFrame(kWidth, kHeight); break;
    default: image = png::testing::NoiseFrame(kWidth, kHeight, 1); break;
  }
  return frames.emplace(kind, std::move(image)).first->second;
}

std::vector<uint8_t> filteredRows(const img::RGBAImage& image) {
  std::vector<uint8_t> rows(size_t(kHeight * (3 * kWidth + 1)));
  png::WriteFilteredRows(image.Pix.data(), 4, size_t(kWidth), 0, size_t(kHeight), rows.data());
  return rows;
}

void setLabel(benchmark::State& state, int kind, size_t bytes) {
  state.SetLabel(std::string(kKindNames[kind]) + " " + std::to_string(bytes) + " B");
}

void BM_RGBAToRGBRows(benchmark::State& state) {
  const img::RGBAImage& image = frame(kLarge);
  std::vector<uint8_t> rows(size_t(kHeight * (3 * kWidth + 1)));
  for (auto _ : state) {
    png::WriteFilteredRows(image.Pix.data(), 4, size_t(kWidth), 0, size_t(kHeight), rows.data());
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.Pix.size()));
}
BENCHMARK(BM_RGBAToRGBRows)->Unit(benchmark::kMillisecond);

// libdeflate level 6 on rows converted beforehand: the compression alone.
void BM_Libdeflate6(benchmark::State& state) {
  const int kind = int(state.range(0));
  const std::vector<uint8_t> rows = filteredRows(frame(kind));
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, rows.size()));
  size_t n = 0;
  for (auto _ : state) {
    n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
  }
  libdeflate_free_compressor(c);
  setLabel(state, kind, n);
}
BENCHMARK(BM_Libdeflate6)->DenseRange(kBlank, kNoise)->Unit(benchmark::kMillisecond);

// zlib level 6 on the same rows, for comparison.
void BM_Zlib6(benchmark::State& state) {
  const int kind = int(state.range(0));
  const std::vector<uint8_t> rows = filteredRows(frame(kind));
  std::vector<uint8_t> out(compressBound(uLong(rows.size())));
  uLongf n = 0;
  for (auto _ : state) {
    n = uLongf(out.size());
    compress2(out.data(), &n, rows.data(), uLong(rows.size()), 6);
    benchmark::DoNotOptimize(n);
  }
  setLabel(state, kind, n);
}
BENCHMARK(BM_Zlib6)->DenseRange(kBlank, kNoise)->Unit(benchmark::kMillisecond);

// The run encoder on the same frames, straight from RGBA (its row
// conversion and checksum included).
void BM_RunDeflate(benchmark::State& state) {
  struct Count final : png::ByteSink {
    void Append(std::span<const uint8_t> data) override { bytes += data.size(); }
    size_t bytes = 0;
  };
  const int kind = int(state.range(0));
  const img::RGBAImage& image = frame(kind);
  png::RunDeflater deflater;
  size_t n = 0;
  for (auto _ : state) {
    Count out;
    deflater.Compress(image.View(), out);
    n = out.bytes;
  }
  setLabel(state, kind, n);
}
BENCHMARK(BM_RunDeflate)->DenseRange(kBlank, kNoise)->Unit(benchmark::kMillisecond);

// Whole PNG encodings into memory, from the RGBA frame, with pooled buffers
// as the frame writer has them.
void encodeWith(benchmark::State& state, png::Compressor compressor) {
  const int kind = int(state.range(0));
  const img::RGBAImage& image = frame(kind);
  // One pool for the whole run: Google Benchmark calls this function several
  // times, and fresh 50 MB buffers cost more in page faults than the work.
  static png::SharedBufferPool pool(1);
  png::Encoder encoder;
  encoder.Compressor = compressor;
  encoder.BufferPool = &pool;
  size_t n = 0;
  for (auto _ : state) {
    png::MemoryWriter out;
    out.Bytes.reserve(1 << 20);
    if (auto err = encoder.Encode(out, image.View())) state.SkipWithError(err.message().c_str());
    n = out.Bytes.size();
  }
  setLabel(state, kind, n);
}

void BM_EncodeGeneral(benchmark::State& state) { encodeWith(state, png::Compressor::kGeneral); }
BENCHMARK(BM_EncodeGeneral)->DenseRange(kBlank, kNoise)->Unit(benchmark::kMillisecond);

void BM_EncodeRuns(benchmark::State& state) { encodeWith(state, png::Compressor::kRuns); }
BENCHMARK(BM_EncodeRuns)->DenseRange(kBlank, kNoise)->Unit(benchmark::kMillisecond);

// The frame writer as the renderer calls it, to a file in the temp folder.
void BM_SaveToPngFile(benchmark::State& state) {
  const int kind = int(state.range(0));
  const img::RGBAImage& image = frame(kind);
  const std::string dir =
      (std::filesystem::temp_directory_path() / "zorv-bench-png").string();
  std::filesystem::create_directories(dir);
  int64_t n = 0;
  for (auto _ : state) {
    auto [size, err] = img::SaveToPngFile(dir + "/1", image.View());
    if (err) state.SkipWithError(err.message().c_str());
    n = size;
  }
  std::filesystem::remove_all(dir);
  setLabel(state, kind, size_t(n));
}
BENCHMARK(BM_SaveToPngFile)->DenseRange(kBlank, kHoneycomb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
