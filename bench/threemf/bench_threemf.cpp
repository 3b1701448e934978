// Loading a mesh of about a million triangles: the same model as a 3MF
// package (deflated XML, as modelling programs save it) and as binary STL,
// each read into the job's triangle store as a slicing job does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mesh_3mf.h"
#include "mlog/log.h"
#include "model.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/renderer/engine.h"

namespace {

using namespace zorv;

constexpr uint64_t kTriangles = 1'000'000;

struct Files {
  std::string stl, package;
  uint64_t triangles = 0;
};

// The benchmark model written once as STL and as 3MF, removed at exit.
const Files& Model() {
  static const Files files = [] {
    mlog::Log().SetSink([](std::string_view) {});
    Files f;
    const std::string base = "/tmp/zorv_bench_3mf_" + std::to_string(::getpid());
    f.stl = base + ".stl";
    f.package = base + ".3mf";
    const e2e::TwistedTube model = e2e::BenchModel(kTriangles);
    f.triangles = model.Triangles();
    if (auto err = model.WriteSTL(f.stl)) std::abort();
    tri::Tris t;
    if (bench3mf::LoadSTL(f.stl, t) || bench3mf::Write3MF(t, f.package)) std::abort();
    std::atexit([] {
      std::remove(Model().stl.c_str());
      std::remove(Model().package.c_str());
    });
    return f;
  }();
  return files;
}

template <typename Reader>
void Load(benchmark::State& state, const std::string& path, const std::string& type) {
  uint64_t stored = 0;
  for (auto _ : state) {
    format::Options o;
    format::JobState job{o};
    o.File = path;
    o.Type = type;
    o.Thickness = 100;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    auto engine = renderer::Engine::New(job).first;
    Reader reader(*engine);
    tri::Tris* t = reader.Parse(0, 0);
    if (t == nullptr) {
      state.SkipWithError("the model was not read");
      return;
    }
    stored = t->Len();
    benchmark::DoNotOptimize(t->V.data());
  }
  state.counters["triangles"] = static_cast<double>(stored);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadBinarySTL(benchmark::State& state) { Load<stl::STL>(state, Model().stl, "stl"); }
void BM_Load3MF(benchmark::State& state) { Load<threemf::THREEMF>(state, Model().package, "3mf"); }

BENCHMARK(BM_LoadBinarySTL)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Load3MF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
