// Adaptive layer heights on a generated sphere of about 200k triangles,
// 40 mm across: the analysis alone (sample, rate, place boundaries) and the
// whole job it schedules, loaded from STL and sliced into 3840 x 2160 frames
// between 20 and 100 µm. The job benchmark reports the analysis's share of
// the job.
//
//   build/bench/adaptive/bench_adaptive [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mlog/log.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/adaptive.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/engine.h"
#include "slicer/slice/tris.h"

namespace {

using namespace zorv;
namespace fs = std::filesystem;

constexpr double kRadius = 20;  // millimetres
constexpr int kAround = 320;    // segments of a latitude ring
constexpr int kBands = 320;     // bands from pole to pole: 2 x 320 x 319 triangles
constexpr float kMin = 20, kMax = 100;

// A UV sphere standing on z = 0, written as binary STL, wound outwards.
void WriteSphere(const std::string& path) {
  constexpr double kPi = 3.14159265358979323846;
  auto at = [](int band, int k) -> std::array<float, 3> {
    const double phi = -kPi / 2 + kPi * band / kBands;
    const double a = 2 * kPi * (k % kAround) / kAround;
    const double r = (band == 0 || band == kBands) ? 0 : kRadius * std::cos(phi);
    return {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
            static_cast<float>(kRadius + kRadius * std::sin(phi))};
  };
  std::vector<std::array<std::array<float, 3>, 3>> tris;
  for (int j = 0; j < kBands; ++j) {
    for (int k = 0; k < kAround; ++k) {
      const auto a = at(j, k), b = at(j, k + 1), c = at(j + 1, k + 1), d = at(j + 1, k);
      if (j != 0) tris.push_back({a, b, d});
      if (j != kBands - 1) tris.push_back({b, c, d});
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  char header[80] = {};
  std::fwrite(header, 1, sizeof header, f);
  const uint32_t n = static_cast<uint32_t>(tris.size());
  std::fwrite(&n, 4, 1, f);
  for (const auto& t : tris) {
    float rec[12] = {};
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < 3; ++x) rec[3 + 3 * c + x] = t[c][x];
    }
    const uint16_t attr = 0;
    std::fwrite(rec, 4, 12, f);
    std::fwrite(&attr, 2, 1, f);
  }
  std::fclose(f);
}

// The model file, written once per process and removed at its end.
struct Model {
  std::string path = "/tmp/zorv_bench_adaptive_" + std::to_string(::getpid()) + ".stl";
  Model() {
    mlog::Log().SetSink([](std::string_view) {});
    WriteSphere(path);
  }
  ~Model() { std::remove(path.c_str()); }
};

const std::string& ModelPath() {
  static const Model model;
  return model.path;
}

// A job on the sphere with adaptive heights, 4K frames of 0.05 mm pixels
// into a fresh folder.
struct Job {
  fs::path dir;
  format::Options o;
  format::JobState state{o};
  std::unique_ptr<renderer::Engine> engine;

  Job() {
    dir = fs::path("/tmp") / ("zorv_bench_adaptive_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    o.Type = "stl";
    o.File = ModelPath();
    o.OutputPath = dir.string();
    o.PWidth = 3840;
    o.PHeight = 2160;
    o.XPixelSize = o.YPixelSize = 0.05;
    o.XRes = o.YRes = 50;
    o.Thickness = 50;
    o.FillColor = {255, 255, 255, 255};
    o.BlankColor = {0, 0, 0, 255};
    o.AntiAlias = true;
    o.AdaptSlicing = 1;
    o.AdaptSlicingMin = kMin;
    o.AdaptSlicingMax = kMax;
    o.Boundary = std::make_shared<boundary::Boundaries>();
    engine = renderer::Engine::New(state).first;
  }
  ~Job() {
    engine.reset();
    fs::remove_all(dir);
  }
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The analysis alone, on a store loaded and sorted once.
void BM_AdaptiveAnalysis(benchmark::State& state) {
  Job job;
  stl::STL(*job.engine).Parse(0, 0)->SortByZ();
  const slice::Tris t(job.engine->Mesh.Tris);
  const auto& b = *job.o.Boundary;
  size_t layers = 0;
  for (auto _ : state) {
    const auto s = renderer::AdaptiveHeights(t, b.Zmin, b.Zmax, kMin, kMax, 0, 0);
    layers = s.Heights.size();
    benchmark::DoNotOptimize(layers);
  }
  state.counters["triangles"] = static_cast<double>(job.engine->Mesh.Tris.Len());
  state.counters["layers"] = static_cast<double>(layers);
}
BENCHMARK(BM_AdaptiveAnalysis)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole job: load, sort, adaptive heights, every frame drawn and saved.
// "analysis %" is the share of the heights step in the job's wall time.
void BM_AdaptiveJob(benchmark::State& state) {
  double analysis = 0, total = 0;
  int64_t layers = 0;
  for (auto _ : state) {
    Job job;
    const auto start = std::chrono::steady_clock::now();
    stl::STL reader(*job.engine);
    reader.Parse(0, 0)->SortByZ();
    // The heights step as the engine runs it, timed on its own; the job
    // below finds AdaptSlicing done and the list in place.
    const auto a0 = std::chrono::steady_clock::now();
    if (auto err = job.engine->AdaptiveSlicing()) state.SkipWithError(err.message().c_str());
    analysis += Seconds(std::chrono::steady_clock::now() - a0);
    job.o.AdaptSlicing = 0;
    const auto [ok, n] = reader.SliceRender("STL");
    balance::WorkerWait();
    balance::WorkerReset();
    total += Seconds(std::chrono::steady_clock::now() - start);
    if (!ok) state.SkipWithError("the job failed");
    layers = n;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["layers"] = static_cast<double>(layers);
  state.counters["analysis s"] = analysis / it;
  state.counters["job s"] = total / it;
  state.counters["analysis %"] = 100 * analysis / total;
}
BENCHMARK(BM_AdaptiveJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
