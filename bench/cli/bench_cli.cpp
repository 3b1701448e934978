// Packing the frame folder into the archive, and the cost of a throttle slot.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "slicer/renderer/balance/throttle.h"
#include "zorvslicer/archive.h"

namespace {

namespace fs = std::filesystem;

// A frame folder like a finished job's: n frames of about `bytes` each. PNG
// frames are compressed already, so their bytes are mostly noise to DEFLATE;
// a quarter of each frame is left as long runs, as in a frame's blank rows.
struct FrameFolder {
  std::string dir;
  int64_t total = 0;
  FrameFolder(int n, size_t bytes) {
    std::string pattern = (fs::temp_directory_path() / "zorvbenchXXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::mt19937 rng(7);
    std::string frame(bytes, '\0');
    for (int i = 1; i <= n; ++i) {
      for (size_t k = bytes / 4; k < bytes; ++k) frame[k] = static_cast<char>(rng());
      std::ofstream(dir + "/" + std::to_string(i) + ".png", std::ios::binary) << frame;
      total += static_cast<int64_t>(bytes);
    }
    (void)zorv::zorvslicer::WriteMarker(dir);
  }
  ~FrameFolder() { fs::remove_all(dir); }
};

void BM_FrameArchive(benchmark::State& state) {
  FrameFolder frames(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::string out = frames.dir + ".zip";
  for (auto _ : state) {
    if (auto err = zorv::zorvslicer::WriteFolderArchive(frames.dir, out)) {
      state.SkipWithError(err.message().c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * frames.total);
  state.counters["ratio"] = static_cast<double>(fs::file_size(out)) / frames.total;
  fs::remove(out);
}
// 200 frames of 60 kB (a small part on a 4K screen) and 50 of 400 kB.
BENCHMARK(BM_FrameArchive)->Args({200, 60'000})->Args({50, 400'000})->Unit(benchmark::kMillisecond);

// The same folder packed by libzip at other DEFLATE levels: why the archive
// writer sets level 6 instead of libzip's default 9.
void BM_DeflateLevel(benchmark::State& state) {
  FrameFolder frames(50, 400'000);
  const std::string out = frames.dir + ".zip";
  const auto level = static_cast<zip_uint32_t>(state.range(0));
  for (auto _ : state) {
    int err = 0;
    zip_t* z = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& e : fs::directory_iterator(frames.dir)) {
      zip_source_t* src = zip_source_file(z, e.path().c_str(), 0, -1);
      const zip_int64_t idx = zip_file_add(z, e.path().filename().c_str(), src, 0);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, level);
    }
    zip_close(z);
  }
  state.SetBytesProcessed(state.iterations() * frames.total);
  state.counters["ratio"] = static_cast<double>(fs::file_size(out)) / frames.total;
  fs::remove(out);
}
BENCHMARK(BM_DeflateLevel)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// One worker slot taken and given back with nobody else waiting.
void BM_WorkerSlot(benchmark::State& state) {
  zorv::balance::Throttle t(8);
  for (auto _ : state) {
    t.Add();
    t.Remove();
  }
}
BENCHMARK(BM_WorkerSlot);

}  // namespace

BENCHMARK_MAIN();
