/*
 * Times the 3D preview with Google Benchmark: a full Render of a generated million-triangle torus
 * and of a cube, then the drawing alone, then trim and fit alone. Both models are built lazily,
 * once per process, and stay alive until exit. Render writes its PNG into a temporary folder that
 * is removed after the loop. The drawing case creates a new context each iteration, so buffer
 * allocation is timed. Trim and fit reuse one picture drawn before their loop.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "mlog/log.h"
#include "threed/preview/camera.h"
#include "threed/preview/fit.h"
#include "threed/preview/gl/context.h"
#include "threed/preview/gl/phong_shader.h"
#include "threed/preview/render.h"
#include "threed/preview/settings.h"
#include "threed/preview/trim.h"
#include "threed/preview/mesh_helpers.h"

namespace zorv::preview {
namespace {

// 1000 x 500 steps, two triangles each: 1,000,000 triangles.
const testing::Model& Torus1M() {
  // The lambda runs once on first use, and the model it allocates is never deleted. The empty sink
  // swallows the messages logged while the torus is generated; the sink is set back with nullptr
  // afterwards.
  static const testing::Model* m = [] {
    mlog::Log().SetSink([](std::string_view) {});
    auto* model = new testing::Model(testing::Torus(30, 10, 1000, 500, {0, 0, 10}));
    mlog::Log().SetSink(nullptr);
    return model;
  }();
  return *m;
}

const testing::Model& Cube() {
  static const testing::Model* m =
      new testing::Model(testing::Box({-10, -10, 0}, {10, 10, 20}));
  return *m;
}

// The process id in the folder name keeps concurrent runs apart. create_directories also succeeds
// when the folder already exists.
std::string OutputPath() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zorv-bench-preview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / "3d.png").string();
}

void RenderModel(benchmark::State& state, const testing::Model& m) {
  Request r;
  r.Store = &m.Store;
  r.Bounds = m.Bounds;
  r.Path = OutputPath();
  // Every iteration writes the same file, so only one picture is ever on disk.
  for (auto _ : state) Render(r);
  // The whole folder is removed, not just the file, so nothing from the run is left in the temp
  // directory.
  std::filesystem::remove_all(std::filesystem::path(r.Path).parent_path());
  state.counters["triangles"] = double(m.Store.Len());
}

// The whole preview: camera, drawing at 3200 x 1600, trim, fit, PNG file.
void BM_Preview1M(benchmark::State& state) { RenderModel(state, Torus1M()); }
// One iteration takes long, so MinTime(3) makes the run last at least three seconds for a steadier
// mean. UseRealTime reports wall time instead of this thread's CPU time.
BENCHMARK(BM_Preview1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The fixed part of every preview: buffers, trim, fit and file of a cube.
void BM_PreviewCube(benchmark::State& state) { RenderModel(state, Cube()); }
BENCHMARK(BM_PreviewCube)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the buffers and the drawing of the 1M-triangle torus.
void BM_Draw1M(benchmark::State& state) {
  const testing::Model& m = Torus1M();
  const Camera cam = PlaceCamera(*m.Bounds, Position::kAbove);
  for (auto _ : state) {
    // The context is built inside the loop, so allocating its supersampled buffers is part of each
    // timing.
    gl::Context ctx(Width * Supersampling, Height * Supersampling);
    ctx.Shader = gl::NewPhongShader(ViewProjection(cam), kLightDirection, cam.Eye);
    ctx.Shader.ObjectColor = {0.8f, 0.8f, 0.8f, 1};
    benchmark::DoNotOptimize(ctx.DrawTriangles(m.Store));
  }
}
BENCHMARK(BM_Draw1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// Trim and fit of a drawn 3200 x 1600 picture.
void BM_TrimAndFit(benchmark::State& state) {
  const testing::Model& m = Torus1M();
  const Camera cam = PlaceCamera(*m.Bounds, Position::kAbove);
  gl::Context ctx(Width * Supersampling, Height * Supersampling);
  ctx.Shader = gl::NewPhongShader(ViewProjection(cam), kLightDirection, cam.Eye);
  ctx.Shader.ObjectColor = {0.8f, 0.8f, 0.8f, 1};
  // The torus is drawn once, outside the timing. The loop only reads ColorBuffer, so every
  // iteration trims the same picture.
  ctx.DrawTriangles(m.Store);
  for (auto _ : state) {
    const Rect drawn = trimImage(ctx.ColorBuffer, ctx.Width, ctx.Height);
    benchmark::DoNotOptimize(CropAndFit(ctx.ColorBuffer, ctx.Width, drawn));
  }
}
BENCHMARK(BM_TrimAndFit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorv::preview

BENCHMARK_MAIN();
