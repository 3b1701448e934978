// Load speed of the mesh readers on a generated torus: binary STL loaded,
// de-duplicated, finalized and height-sorted as a slicing job does it, and
// the ASCII STL and OBJ text readers. Peak memory of the process is reported
// as the counter peak_rss_mb (it includes the benchmark's own files in page
// cache only as far as they are mapped, which they are not).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "mlog/log.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/engine.h"
#include "torus.h"

namespace {

using namespace zorv;

constexpr uint64_t kBinaryTriangles = 1'000'000;
constexpr uint64_t kTextTriangles = 250'000;

struct Files {
  std::string dir, binary, ascii, obj;
  Files() {
    dir = (std::filesystem::temp_directory_path() / "zorv-bench-mesh").string();
    std::filesystem::create_directories(dir);
    binary = dir + "/torus-1m.stl";
    ascii = dir + "/torus-ascii.stl";
    obj = dir + "/torus.obj";
    // Quiet: the readers log every load at Notice level.
    mlog::Log().SetSink([](std::string_view) {});
    if (auto err = benchmesh::WriteTorusSTL(binary, kBinaryTriangles)) std::abort();
    if (auto err = benchmesh::WriteTorusASCIISTL(ascii, kTextTriangles)) std::abort();
    if (auto err = benchmesh::WriteTorusOBJ(obj, kTextTriangles)) std::abort();
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

template <typename Reader>
void Load(benchmark::State& state, const std::string& path, bool sort) {
  uint64_t triangles = 0;
  for (auto _ : state) {
    format::Options o;
    format::JobState state{o};
    o.File = path;
    o.Thickness = 50;
    auto engine = renderer::Engine::New(state).first;
    Reader reader(*engine);
    tri::Tris* t = reader.Parse(0, 0);
    if (sort) t->SortByZ();
    triangles = t->Len();
    benchmark::DoNotOptimize(t->T.data());
  }
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["triangles_per_s"] = benchmark::Counter(
      static_cast<double>(triangles) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = PeakRssMB();
}

void BM_BinarySTLLoadSort(benchmark::State& state) {
  Load<stl::STL>(state, TheFiles().binary, true);
}
void BM_ASCIISTLLoad(benchmark::State& state) { Load<stl::STL>(state, TheFiles().ascii, false); }
void BM_OBJLoad(benchmark::State& state) { Load<obj::OBJ>(state, TheFiles().obj, false); }

// The binary case first: the peak memory it reports is its own.
BENCHMARK(BM_BinarySTLLoadSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASCIISTLLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OBJLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
