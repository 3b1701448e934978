// Repair of generated closed meshes (a torus), clean and damaged, at 250k,
// 500k and 1M facets, and repair mode end to end on a 1M-facet file:
//   bench_repair
// (run-repair.sh runs the command line on the same file.)
// Counters: facets before and after, and heap use. repair_heap_MB is what
// the repair allocates at its peak on top of the mesh it repairs;
// peak_heap_MB is the heap's peak over the run (for the file case: load,
// repair and save together). The heap is counted by replacing the global
// allocation functions in this program.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>

#include "mlog/log.h"
#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"
#include "threed/repair/repair_stl.h"

namespace {

std::atomic<size_t> g_heap{0};
std::atomic<size_t> g_peak{0};

void Count(void* p) {
  const size_t now = g_heap.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_heap.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

double MB(size_t bytes) { return bytes / 1048576.0; }

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using zorv::repair::Fixer;
using zorv::repair::NewFixer;
using zorv::repairtest::Ids;
using zorv::tri::Tris;
using zorv::tri::Vertex;

// A closed torus of about n facets.
Tris MakeTorus(uint32_t n) {
  const auto nv = static_cast<uint32_t>(std::sqrt(n / 4.0));
  const uint32_t nu = n / (2 * nv);
  return zorv::repairtest::Torus(nu, nv, 100, 30);
}

// The torus with 1 % of its facets deleted, 1 % copied (half of them
// mirrored), 200 flat facets laid across existing edges, 100 facets with a
// repeated id and 20 stray facets through the tube, all in random order.
Tris Damage(const Tris& clean) {
  std::mt19937 rng(42);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  Tris m = clean;
  std::vector<Ids> f = zorv::repairtest::FacetsOf(m);
  const size_t onePercent = f.size() / 100;
  for (size_t i = 0; i < onePercent; ++i) {
    const size_t at = pick(f.size());
    f[at] = f.back();
    f.pop_back();
  }
  for (size_t i = 0; i < onePercent; ++i) {
    Ids c = f[pick(f.size())];
    if (i % 2) std::swap(c[0], c[2]);
    f.push_back(c);
  }
  const auto nv = static_cast<uint32_t>(m.V.size());
  for (int i = 0; i < 200; ++i) {
    const Ids e = f[pick(f.size())];
    m.V.push_back(m.V[e[0]].Lerp(m.V[e[1]], 0.5f));
    f.push_back({e[1], e[0], static_cast<uint32_t>(m.V.size() - 1)});
  }
  for (int i = 0; i < 100; ++i) {
    const auto a = static_cast<uint32_t>(pick(nv));
    f.push_back({a, a, static_cast<uint32_t>(pick(nv))});
  }
  for (int i = 0; i < 20; ++i) {
    const Vertex a = m.V[pick(nv)];
    const auto b = static_cast<uint32_t>(m.V.size());
    m.V.push_back(a.MulScalar(0.6f));
    m.V.push_back(a.MulScalar(1.4f).Add({0, 0, 10}));
    m.V.push_back(a.MulScalar(1.4f).Add({10, 0, -10}));
    f.push_back({b, b + 1, b + 2});
  }
  std::shuffle(f.begin(), f.end(), rng);
  return zorv::repairtest::MakeMesh(std::move(m.V), f);
}

// The generated meshes; one is kept at a time.
std::map<std::pair<int64_t, bool>, Tris> cache;

const Tris& Source(int64_t n, bool damaged) {
  const auto key = std::make_pair(n, damaged);
  auto it = cache.find(key);
  if (it == cache.end()) {
    cache.clear();
    Tris clean = MakeTorus(static_cast<uint32_t>(n));
    it = cache.emplace(key, damaged ? Damage(clean) : std::move(clean)).first;
  }
  return it->second;
}

struct QuietLog {
  QuietLog() { zorv::mlog::Log().SetSink([](std::string_view) {}); }
  ~QuietLog() { zorv::mlog::Log().SetSink(nullptr); }
};

void RunFix(benchmark::State& state, bool damaged) {
  const Tris& source = Source(state.range(0), damaged);
  QuietLog quiet;
  size_t extra = 0;
  uint32_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Tris m = source;
    const size_t before = g_heap.load();
    g_peak.store(before);
    state.ResumeTiming();

    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    if (auto err = fx.Fix()) state.SkipWithError(err.message().c_str());

    state.PauseTiming();
    extra = std::max(extra, g_peak.load() - before);
    out = m.TriCount;
    state.ResumeTiming();
  }
  state.counters["facets_in"] = source.TriCount;
  state.counters["facets_out"] = out;
  state.counters["mesh_MB"] =
      MB(source.T.size() * sizeof(uint32_t) + source.V.size() * sizeof(Vertex));
  state.counters["repair_heap_MB"] = MB(extra);
}

void BM_FixClean(benchmark::State& state) { RunFix(state, false); }
void BM_FixDamaged(benchmark::State& state) { RunFix(state, true); }

// Repair mode on a binary STL file of the damaged 1M-facet mesh: load,
// repair, save.
void BM_RepairFile(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "bench_repair_damaged.stl").string();
  {
    const Tris& source = Source(state.range(0), true);
    if (auto err = source.SaveSTL(path)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
  }
  cache.clear();  // drop the generated mesh: the file is all that counts
  QuietLog quiet;
  size_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_heap.load());
    const zorv::Error err = zorv::repair::repairSTL(path);  // prints only on failure
    if (err) state.SkipWithError(err.message().c_str());
    peak = std::max(peak, g_peak.load());
  }
  state.counters["peak_heap_MB"] = MB(peak);
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".repaired.stl");
}

BENCHMARK(BM_FixClean)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixDamaged)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// With --write-stl=PATH the program only writes the damaged 1M-facet mesh
// as a binary STL file (for the end-to-end run of the command line in
// run-repair.sh) and exits; --facets=N after it picks another size, and
// --clean writes the torus undamaged.
int main(int argc, char** argv) {
  const std::string flag = "--write-stl=";
  if (argc >= 2 && std::string(argv[1]).rfind(flag, 0) == 0) {
    const std::string path = std::string(argv[1]).substr(flag.size());
    int64_t facets = 1000000;
    bool damaged = true;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--facets=", 0) == 0) {
        facets = std::strtoll(arg.c_str() + 9, nullptr, 10);
      } else if (arg == "--clean") {
        damaged = false;
      } else {
        std::fprintf(stderr, "unknown option %s\n", arg.c_str());
        return 2;
      }
    }
    if (facets < 100) {
      std::fprintf(stderr, "--facets must be at least 100\n");
      return 2;
    }
    if (auto err = Source(facets, damaged).SaveSTL(path)) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
