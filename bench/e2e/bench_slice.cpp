// The slicing stage alone: every layer of the end-to-end benchmark model
// (about 1M triangles, 50 mm, 0.1 mm layers) cut into contours, without
// drawing. The window walks up the model as the engine walks it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mlog/log.h"
#include "model.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/engine.h"
#include "slicer/slice/tris.h"

namespace {

using namespace zorv;

// Counts what a drawer would get.
struct CountingDrawer {
  int64_t contours = 0, segments = 0;
  void SegmentDraw(const point::Points& p, bool) {
    ++contours;
    segments += static_cast<int64_t>(p.size());
  }
};

// The benchmark model, loaded and sorted once per process.
struct Loaded {
  format::Options o;
  format::JobState state{o};
  std::unique_ptr<renderer::Engine> engine;

  explicit Loaded(uint64_t triangles) {
    mlog::Log().SetSink([](std::string_view) {});
    const std::string path = "/tmp/zorv_bench_slice_" + std::to_string(::getpid()) + ".stl";
    if (auto err = e2e::BenchModel(triangles).WriteSTL(path)) std::fprintf(stderr, "%s\n", err.message().c_str());
    o.File = path;
    o.Thickness = 100;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    engine = renderer::Engine::New(state).first;
    stl::STL(*engine).Parse(0, 0)->SortByZ();
    std::remove(path.c_str());
  }
};

Loaded& Model() {
  static Loaded m(1'000'000);
  return m;
}

void BM_SliceEveryLayer(benchmark::State& state) {
  Loaded& m = Model();
  const slice::Tris t(m.engine->Mesh.Tris);
  const int64_t layers = m.o.CountLayers();
  int64_t segments = 0;
  for (auto _ : state) {
    uint32_t first = 0, last = 0;
    for (int64_t i = 1; i <= layers; ++i) {
      const float z = m.o.LayerToZ(i);
      std::tie(first, last) = t.SameHeight(z, first, last);
      CountingDrawer d;
      benchmark::DoNotOptimize(t.SliceLayer(d, i, z, first, last));
      segments += d.segments;
    }
  }
  state.counters["layers/s"] = benchmark::Counter(static_cast<double>(layers), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["segments/layer"] = static_cast<double>(segments) / static_cast<double>(layers * state.iterations());
}
BENCHMARK(BM_SliceEveryLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
