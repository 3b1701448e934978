// Stages of drawing one 3840 x 2160 frame. The layer is a wavy outline of
// 2000 vertices with 20 round holes, about 30 % of the frame solid.
#include <benchmark/benchmark.h>

#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>

#include "slicer/format/options.h"
#include "slicer/renderer/aa/remove_aa.h"
#include "slicer/renderer/aa/threshold.h"
#include "slicer/renderer/img/save.h"
#include "slicer/format/job_state.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/thumb/thumb_maker.h"

namespace {

using zorv::format::Options;
using zorv::layer::LayerDrawer;

// The frame size, used both by Job and as the pixel count in SolidShare.
constexpr int64_t kWidth = 3840;
constexpr int64_t kHeight = 2160;

// A record with the state of the job running it, as the drawers take it.
struct RunningJob : Options {
  // The Options base is constructed before this member, so State is handed an object that already
  // exists.
  zorv::format::JobState State{*this};
};

// The record lives on the heap, so its address does not change while the drawers use it. Fill is
// opaque white and blank is opaque black.
std::unique_ptr<RunningJob> Job(bool antiAlias) {
  auto o = std::make_unique<RunningJob>();
  o->PWidth = kWidth;
  o->PHeight = kHeight;
  o->XPixelSize = o->YPixelSize = 0.05;
  o->FillColor = {255, 255, 255, 255};
  o->BlankColor = {0, 0, 0, 255};
  o->AntiAlias = antiAlias;
  o->OutputPath = "frames";
  return o;
}

// The outline is an ellipse, 1.7 by 0.95 times r, where r = 750 is rippled by 6 % at 12 waves and
// 2 % at 57. At t = 0, r = 750, so the first point is (1920 + 1275, 1080). The largest r, 810,
// reaches x = 1920 ± 1377 and y = 1080 ± 770, which stays inside the frame.
void AddRealisticLayer(LayerDrawer& d) {
  const double cx = kWidth / 2.0, cy = kHeight / 2.0;
  constexpr int kOutline = 2000;
  for (int i = 0; i < kOutline; ++i) {
    const double t = 2 * std::numbers::pi * i / kOutline;
    const double r = 750 * (1 + 0.06 * std::sin(12 * t) + 0.02 * std::sin(57 * t));
    d.AddPoint(static_cast<float>(cx + 1.7 * r * std::cos(t)),
               static_cast<float>(cy + 0.95 * r * std::sin(t)));
  }
  d.CloseArea(true);
  for (int h = 0; h < 20; ++h) {
    // The holes lie on a spiral: hole h sits at 0.3 + 0.035·h of a 900 × 500 ellipse. Hole 0 is
    // centred 270 pixels right of the middle.
    const double hx = cx + 900 * std::cos(h * 0.31 * std::numbers::pi) * (0.3 + 0.035 * h);
    const double hy = cy + 500 * std::sin(h * 0.31 * std::numbers::pi) * (0.3 + 0.035 * h);
    for (int i = 0; i < 64; ++i) {
      // The negative angle traces each hole in the opposite direction to the outline.
      const double t = -2 * std::numbers::pi * i / 64;
      d.AddPoint(static_cast<float>(hx + 80 * std::cos(t)), static_cast<float>(hy + 80 * std::sin(t)));
    }
    d.CloseArea(false);
  }
  d.Areas.Sort();
}

// Adds the first byte of every 4-byte pixel and divides by 255 and the pixel count. A white pixel
// counts 1, and a half-covered edge pixel counts about 0.5.
double SolidShare(const LayerDrawer& d) {
  size_t solid = 0;
  for (size_t i = 0; i < d.Dest.bytes().size(); i += 4) solid += d.Dest.bytes()[i];
  return static_cast<double>(solid) / 255.0 / static_cast<double>(kWidth * kHeight);
}

// A new frame per layer: allocation plus the word fill.
void BM_PrepareNewFrame(benchmark::State& state) {
  auto job = Job(true);
  for (auto _ : state) {
    // The drawer is created inside the loop, so each iteration allocates a frame.
    LayerDrawer d(job->State, 1);
    d.prepareCanvas();
    benchmark::DoNotOptimize(d.Dest.bytes().data());
  }
}
BENCHMARK(BM_PrepareNewFrame)->Unit(benchmark::kMillisecond);

// Clearing an existing frame: 32-bit word fill ...
void BM_ClearWordFill(benchmark::State& state) {
  auto job = Job(true);
  LayerDrawer d(job->State, 1);
  // The frame is allocated before the loop, so the loop times only the refill.
  d.prepareCanvas();
  for (auto _ : state) {
    d.prepareCanvas();
    benchmark::DoNotOptimize(d.Dest.bytes().data());
  }
}
BENCHMARK(BM_ClearWordFill)->Unit(benchmark::kMillisecond);

// ... against the rasterizer's own clear.
void BM_ClearRendererBase(benchmark::State& state) {
  // The buffer's stride is kWidth·4 bytes, matching the 4-byte pixels of pixfmt_rgba32.
  std::vector<uint8_t> pix(kWidth * kHeight * 4);
  agg::rendering_buffer buffer(pix.data(), kWidth, kHeight, kWidth * 4);
  agg::pixfmt_rgba32 pixfmt(buffer);
  agg::renderer_base<agg::pixfmt_rgba32> renderer(pixfmt);
  for (auto _ : state) {
    renderer.clear(agg::rgba8(0, 0, 0, 255));
    benchmark::DoNotOptimize(pix.data());
  }
}
BENCHMARK(BM_ClearRendererBase)->Unit(benchmark::kMillisecond);

// Drawing the layer's contours (the frame is cleared outside the timing).
void DrawLayer(benchmark::State& state, bool antiAlias) {
  auto job = Job(antiAlias);
  LayerDrawer d(job->State, 1);
  AddRealisticLayer(d);
  for (auto _ : state) {
    // The clear is paused out, so the timing covers only renderAreas drawing onto a blank frame.
    state.PauseTiming();
    d.prepareCanvas();
    state.ResumeTiming();
    d.renderAreas(d.Areas, 0);
    benchmark::DoNotOptimize(d.Dest.bytes().data());
  }
  // Measured on the last frame drawn; the layer is built to cover about 30 %.
  state.counters["solid_share"] = SolidShare(d);
}
void BM_DrawLayer(benchmark::State& state) { DrawLayer(state, true); }
void BM_DrawLayerHardEdges(benchmark::State& state) { DrawLayer(state, false); }
BENCHMARK(BM_DrawLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawLayerHardEdges)->Unit(benchmark::kMillisecond);

void BM_RemoveAA(benchmark::State& state) {
  auto job = Job(true);
  LayerDrawer d(job->State, 1);
  AddRealisticLayer(d);
  d.prepareCanvas();
  d.renderAreas(d.Areas, 0);
  // A copy of the anti-aliased frame. It is written back before each pass, because RemoveAA works
  // on Dest in place.
  const std::vector<uint8_t> drawn(d.Dest.bytes().begin(), d.Dest.bytes().end());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(drawn.begin(), drawn.end(), d.Dest.bytes().begin());
    state.ResumeTiming();
    zorv::aa::RemoveAA(job->FillColor, job->BlankColor, d.Dest.bytes());
    benchmark::DoNotOptimize(d.Dest.bytes().data());
  }
}
BENCHMARK(BM_RemoveAA)->Unit(benchmark::kMillisecond);

void BM_Threshold(benchmark::State& state) {
  auto job = Job(true);
  LayerDrawer d(job->State, 1);
  AddRealisticLayer(d);
  d.prepareCanvas();
  d.renderAreas(d.Areas, 0);
  for (auto _ : state) {
    zorv::aa::Threshold(10, job->FillColor, job->BlankColor, d.Dest.bytes());
    benchmark::DoNotOptimize(d.Dest.bytes().data());
  }
}
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond);

// Creates a folder named with the process id and deletes it with all its contents when the
// benchmark function returns.
struct TempFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zorv-bench-raster-" + std::to_string(getpid()));
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// Encoding and writing the drawn frame.
void BM_SaveFrame(benchmark::State& state) {
  TempFolder folder;
  auto job = Job(true);
  LayerDrawer d(job->State, 1);
  AddRealisticLayer(d);
  d.prepareCanvas();
  d.renderAreas(d.Areas, 0);
  const std::string path = (folder.path / "1").string();
  for (auto _ : state) {
    // Every iteration overwrites the same file. A failed save stops the benchmark with the error
    // message.
    auto [size, err] = zorv::img::SaveFrame(path, d.Dest.View(), "");
    if (err) state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_SaveFrame)->Unit(benchmark::kMillisecond);

// The whole layer: new frame, drawing, hard edges, writing the file.
void BM_RasterizeSave(benchmark::State& state) {
  TempFolder folder;
  auto job = Job(false);
  // Points the job's output into the temp folder, so RasterizeSave writes its file there.
  job->OutputPath = folder.path.string();
  for (auto _ : state) {
    state.PauseTiming();
    // A new drawer and layer are built while timing is paused. The timed part is RasterizeSave
    // alone.
    auto d = std::make_unique<LayerDrawer>(job->State, 1);
    AddRealisticLayer(*d);
    state.ResumeTiming();
    d->RasterizeSave(nullptr);
    benchmark::DoNotOptimize(d->Dest.bytes().data());
  }
}
BENCHMARK(BM_RasterizeSave)->Unit(benchmark::kMillisecond);

// A layer's page thumbnail and its picture, made from a 4K grey frame whose
// part (a ring of 1,080 pixels with a hole, as the example's layers) the
// encoder's rows pass through: what a page costs per layer beyond the frame.
void BM_ThumbnailAndPicture(benchmark::State& state) {
  constexpr int64_t w = 3840, h = 2160, side = 1080;
  std::vector<uint8_t> frame(static_cast<size_t>(w * h), 0);
  const zorv::img::PixelRect part{1380, 540, 1380 + side, 540 + side};
  for (int64_t y = part.Y0; y < part.Y1; ++y) {
    for (int64_t x = part.X0; x < part.X1; ++x) {
      const double dx = double(x - part.X0) - side / 2.0, dy = double(y - part.Y0) - side / 2.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      // A ring around the frame's centre (1920, 1080) that is 255 between radius side/5 = 216 and
      // side/2 = 540. A pixel 300 from the centre is 255; the centre itself is 0.
      frame[static_cast<size_t>(y * w + x)] = r < side / 2.0 && r > side / 5.0 ? 255 : 0;
    }
  }
  zorv::img::RGBAView view(frame, w, h);
  view.BytesPerPixel = 1;
  view.Drawn = part;
  const std::atomic<int64_t> made{0};
  for (auto _ : state) {
    // The maker is rebuilt every iteration, so its setup counts towards the page's cost.
    zorv::thumb::ThumbMaker maker({255, 255, 255}, {0, 0, 0}, zorv::thumb::StepFor(side, side, 320));
    maker.MakePictures(&made);
    zorv::area::Thumb t = maker.Make(view);
    benchmark::DoNotOptimize(t.Png.data());
  }
}
// Microseconds, because one thumbnail takes far less time than a frame.
BENCHMARK(BM_ThumbnailAndPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

