// Each frame correction once over a 3840 x 2160 frame. The layer is a wavy
// outline of 2000 vertices with 20 round holes, about 30 % of the frame
// solid, drawn anti-aliased white on black. BM_PlainFrame is what every
// frame costs anyway (drawing and writing the file); the corrections are
// meant to stay small beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "slicer/format/options.h"
#include "slicer/renderer/dimming/dimming.h"
#include "slicer/renderer/dimming/rows.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/elephant/elephant.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/infill/hatching_layer.h"
#include "slicer/renderer/infill/pattern.h"
#include "slicer/format/job_state.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/mask/offset.h"

namespace {

using zorv::format::Options;
using zorv::format::RGBA;
using zorv::layer::LayerDrawer;

constexpr int64_t kWidth = 3840;
constexpr int64_t kHeight = 2160;
constexpr RGBA kWhite{255, 255, 255, 255};
constexpr RGBA kBlack{0, 0, 0, 255};

// A record with the state of the job running it, as the drawers take it.
struct RunningJob : Options {
  zorv::format::JobState State{*this};
};

std::unique_ptr<RunningJob> Job() {
  auto o = std::make_unique<RunningJob>();
  o->PWidth = kWidth;
  o->PHeight = kHeight;
  o->XPixelSize = o->YPixelSize = 0.05;
  o->FillColor = kWhite;
  o->BlankColor = kBlack;
  o->AntiAlias = true;
  o->OutputPath = "frames";
  return o;
}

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
    const double hx = cx + 900 * std::cos(h * 0.31 * std::numbers::pi) * (0.3 + 0.035 * h);
    const double hy = cy + 500 * std::sin(h * 0.31 * std::numbers::pi) * (0.3 + 0.035 * h);
    for (int i = 0; i < 64; ++i) {
      const double t = -2 * std::numbers::pi * i / 64;
      d.AddPoint(static_cast<float>(hx + 80 * std::cos(t)), static_cast<float>(hy + 80 * std::sin(t)));
    }
    d.CloseArea(false);
  }
  d.Areas.Sort();
}

// The drawn layer as RGBA bytes, made once. The drawer draws white on black
// as one byte a pixel; the benchmarks below read four.
const std::vector<uint8_t>& Drawn() {
  static const std::vector<uint8_t> pix = [] {
    auto job = Job();
    LayerDrawer d(job->State, 1);
    AddRealisticLayer(d);
    d.prepareCanvas();
    d.renderAreas(d.Areas, 0);
    const auto bytes = d.Dest.bytes();
    if (d.Dest.bytes_per_pixel() == 4) return std::vector<uint8_t>(bytes.begin(), bytes.end());
    std::vector<uint8_t> rgba(bytes.size() * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
      rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = bytes[i];
      rgba[4 * i + 3] = 255;
    }
    return rgba;
  }();
  return pix;
}

double SolidShare(const std::vector<uint8_t>& pix) {
  size_t solid = 0;
  for (size_t i = 0; i < pix.size(); i += 4) solid += pix[i] == 255;
  return static_cast<double>(solid) / static_cast<double>(kWidth * kHeight);
}

// Runs a correction that changes the frame in place on a fresh copy of the
// drawn layer each time (the copy is not timed).
template <typename F>
void OnFreshFrame(benchmark::State& state, F correction) {
  std::vector<uint8_t> frame = Drawn();
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(Drawn().begin(), Drawn().end(), frame.begin());
    state.ResumeTiming();
    correction(frame);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["solid_share"] = SolidShare(Drawn());
}

struct TempFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zorv-bench-corrections-" + std::to_string(getpid()));
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// What every frame costs without corrections: clear, draw, write.
void BM_PlainFrame(benchmark::State& state) {
  TempFolder folder;
  auto job = Job();
  LayerDrawer d(job->State, 1);
  AddRealisticLayer(d);
  const std::string path = (folder.path / "1").string();
  for (auto _ : state) {
    d.prepareCanvas();
    d.renderAreas(d.Areas, 0);
    auto [size, err] = zorv::img::SaveFrame(path, d.Dest.View(), "");
    if (err) state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

zorv::dimming::Settings DimSettings(uint8_t mode) {
  zorv::dimming::Settings s;
  s.layer = 5;
  s.wall_px = 10;
  s.mode = mode;
  s.amount = 204;
  s.fill = kWhite;
  s.blank = kBlack;
  return s;
}

zorv::elephant::Settings ElephantSettings() {
  zorv::elephant::Settings s;
  s.layer = 1;
  s.wall_px = 8;
  s.layers = 5;
  s.type = 2;
  s.amount = 127.5f;
  s.fill = kWhite;
  s.blank = kBlack;
  return s;
}

void BM_DimmingHomogeneous(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    zorv::dimming::Dimming(f, kWidth, kHeight, DimSettings(2));
  });
}
BENCHMARK(BM_DimmingHomogeneous)->Unit(benchmark::kMillisecond);

void BM_DimmingCheckerboard(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    zorv::dimming::Dimming(f, kWidth, kHeight, DimSettings(1));
  });
}
BENCHMARK(BM_DimmingCheckerboard)->Unit(benchmark::kMillisecond);

// A deep wall costs the same as a thin one.
void BM_DimmingWall100(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    auto s = DimSettings(2);
    s.wall_px = 100;
    zorv::dimming::Dimming(f, kWidth, kHeight, s);
  });
}
BENCHMARK(BM_DimmingWall100)->Unit(benchmark::kMillisecond);

void BM_ElephantFoot(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    zorv::elephant::Dimming(f, kWidth, kHeight, ElephantSettings());
  });
}
BENCHMARK(BM_ElephantFoot)->Unit(benchmark::kMillisecond);

// Both, as the first layers of a job get them: one after the other, and in
// one pass (what the drawer does).
void BM_DimmingThenElephantFoot(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    zorv::dimming::Dimming(f, kWidth, kHeight, DimSettings(2));
    zorv::elephant::Dimming(f, kWidth, kHeight, ElephantSettings());
  });
}
BENCHMARK(BM_DimmingThenElephantFoot)->Unit(benchmark::kMillisecond);

void BM_DimmingWithElephantFoot(benchmark::State& state) {
  OnFreshFrame(state, [](std::vector<uint8_t>& f) {
    zorv::elephant::WithPixelDimming(f, kWidth, kHeight, DimSettings(2), ElephantSettings());
  });
}
BENCHMARK(BM_DimmingWithElephantFoot)->Unit(benchmark::kMillisecond);

void BM_Mask(benchmark::State& state) {
  std::vector<uint8_t> mask(Drawn().size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(200 + i % 56);
  OnFreshFrame(state, [&](std::vector<uint8_t>& f) { zorv::mask::Offset(f, mask); });
}
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond);

// One layer of the hatching task between its caps: the counters say the
// layers below and above are solid alike, so the whole interior is hollowed.
void BM_HatchingStep(benchmark::State& state) {
  const auto solid = zorv::dimming::Solid::Of(kWhite, kBlack);
  const std::vector<uint8_t> pattern =
      zorv::infill::hexagonGenerate(kWidth, kHeight, kWhite, 3, 60, kBlack);
  zorv::infill::Counters below(kWidth, kHeight, 3), above(kWidth, kHeight, 3);
  for (int i = 0; i < 3; ++i) {
    below.Add(Drawn(), solid);
    above.Add(Drawn(), solid);
  }
  const zorv::infill::LayerShape shape{kWidth, kHeight, 10, solid};
  OnFreshFrame(state, [&](std::vector<uint8_t>& f) {
    benchmark::DoNotOptimize(zorv::infill::hatchingLayer(below, above, f, pattern, shape));
  });
}
BENCHMARK(BM_HatchingStep)->Unit(benchmark::kMillisecond);

// Counting one frame into the above counters (the task's other per-layer
// pass over a frame).
void BM_HatchingCounters(benchmark::State& state) {
  const auto solid = zorv::dimming::Solid::Of(kWhite, kBlack);
  zorv::infill::Counters above(kWidth, kHeight, 3);
  for (auto _ : state) {
    above.Add(Drawn(), solid);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HatchingCounters)->Unit(benchmark::kMillisecond);

// The drawn layer as a job with grey fill and blank draws it: one byte a
// pixel, and the part it drew.
struct GreyLayer {
  std::vector<uint8_t> pix;
  zorv::img::PixelRect part{kWidth, kHeight, 0, 0};
};
const GreyLayer& DrawnGrey() {
  static const GreyLayer layer = [] {
    GreyLayer g;
    // The drawer draws white on black one byte a pixel already; an RGBA
    // frame gives its red byte.
    const std::vector<uint8_t>& drawn = Drawn();
    const size_t bpp = drawn.size() / static_cast<size_t>(kWidth * kHeight);
    g.pix.resize(static_cast<size_t>(kWidth * kHeight));
    for (int64_t y = 0; y < kHeight; ++y)
      for (int64_t x = 0; x < kWidth; ++x) {
        const uint8_t v = drawn[static_cast<size_t>(y * kWidth + x) * bpp];
        g.pix[static_cast<size_t>(y * kWidth + x)] = v;
        if (v == 0) continue;
        g.part = {std::min(g.part.X0, x), std::min(g.part.Y0, y), std::max(g.part.X1, x + 1),
                  std::max(g.part.Y1, y + 1)};
      }
    return g;
  }();
  return layer;
}

// The lens as a job runs it (centred, factor 0.1 as a 4K printer's record
// has it): a grey frame corrected where it lies, only the pixels that take
// light from the drawn part; a fresh copy of the layer each time (the copy
// is not timed).
void Barrel(benchmark::State& state, double factor) {
  auto [table, err] = zorv::distortion::Table::Calc(kWidth, kHeight, kWidth / 2, kHeight / 2, factor);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  const GreyLayer& layer = DrawnGrey();
  std::vector<uint8_t> frame = layer.pix;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(layer.pix.begin(), layer.pix.end(), frame.begin());
    zorv::img::PixelRect drawn = layer.part;
    state.ResumeTiming();
    auto e = table->ApplyFix(frame, kWidth, kHeight, 1, {0, 0, 0}, drawn);
    benchmark::DoNotOptimize(frame.data());
    if (e) state.SkipWithError(e.message().c_str());
  }
}
void BM_BarrelPull(benchmark::State& state) { Barrel(state, 0.1); }
void BM_BarrelPush(benchmark::State& state) { Barrel(state, -0.1); }
BENCHMARK(BM_BarrelPull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarrelPush)->Unit(benchmark::kMillisecond);

// An RGBA frame of a coloured layer (as a non-grey fill colour draws it)
// corrected where it lies: only the part the lens reaches from the drawn
// part is worked out, row by row.
void BM_BarrelPullRGBA(benchmark::State& state) {
  auto [table, err] = zorv::distortion::Table::Calc(kWidth, kHeight, kWidth / 2, kHeight / 2, 0.1);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  const GreyLayer& layer = DrawnGrey();
  std::vector<uint8_t> start(layer.pix.size() * 4);
  for (size_t i = 0; i < layer.pix.size(); ++i) {
    const unsigned g = layer.pix[i];
    start[i * 4] = static_cast<uint8_t>(g * 192 / 255);
    start[i * 4 + 1] = static_cast<uint8_t>(g * 128 / 255);
    start[i * 4 + 2] = static_cast<uint8_t>(g * 64 / 255);
    start[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> frame = start;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(start.begin(), start.end(), frame.begin());
    zorv::img::PixelRect drawn = layer.part;
    state.ResumeTiming();
    auto e = table->ApplyFix(frame, kWidth, kHeight, 4, {0, 0, 0}, drawn);
    benchmark::DoNotOptimize(frame.data());
    if (e) state.SkipWithError(e.message().c_str());
  }
}
BENCHMARK(BM_BarrelPullRGBA)->Unit(benchmark::kMillisecond);

// Every pixel of an RGBA frame through the table into a second frame, the
// call that reads no drawn part.
void BM_BarrelPullWholeRGBA(benchmark::State& state) {
  auto [table, err] = zorv::distortion::Table::Calc(kWidth, kHeight, kWidth / 2, kHeight / 2, 0.1);
  std::vector<uint8_t> in(static_cast<size_t>(kWidth * kHeight) * 4);
  const std::vector<uint8_t>& grey = DrawnGrey().pix;
  for (size_t i = 0; i < grey.size(); ++i) {
    in[i * 4] = in[i * 4 + 1] = in[i * 4 + 2] = grey[i];
    in[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    auto e = table->ApplyFix(in, out, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
    if (e) state.SkipWithError(e.message().c_str());
  }
}
BENCHMARK(BM_BarrelPullWholeRGBA)->Unit(benchmark::kMillisecond);

// The comparison every neighbourhood correction starts with: one frame's
// solid pixels as bits, row by row.
void BM_SolidBits(benchmark::State& state) {
  const auto solid = zorv::dimming::Solid::Of(kWhite, kBlack);
  std::vector<uint64_t> bits(zorv::dimming::WordsFor(kWidth));
  for (auto _ : state) {
    for (int64_t y = 0; y < kHeight; ++y) {
      zorv::dimming::SolidBits(Drawn().data() + y * kWidth * 4, kWidth, solid, bits.data());
      benchmark::DoNotOptimize(bits.data());
    }
  }
}
BENCHMARK(BM_SolidBits)->Unit(benchmark::kMillisecond);

// Once per job.
void BM_BarrelTable(benchmark::State& state) {
  for (auto _ : state) {
    auto table = zorv::distortion::Table::Calc(kWidth, kHeight, kWidth / 2, kHeight / 2, 0.2);
    benchmark::DoNotOptimize(table.first.get());
  }
}
BENCHMARK(BM_BarrelTable)->Unit(benchmark::kMillisecond);

// A 12K grey frame as a plate of small parts leaves it: pillars of 40 to 80
// pixels, about a tenth of the drawn part solid, the drawn part about a fifth
// of the frame. Each run starts from the frame as drawn, copied whole into
// the buffer so that, as after drawing, little of it is in the cache.
constexpr int64_t kWide = 11520, kTall = 5120;
const zorv::dimming::Layout& PlatePart() {
  static const zorv::dimming::Layout part = [] {
    zorv::dimming::Layout l;
    l.bytes_per_pixel = 1;
    l.x0 = 3435, l.y0 = 1259, l.x1 = 8085, l.y1 = 3861;
    return l;
  }();
  return part;
}

const std::vector<uint8_t>& GreyPlate() {
  static const std::vector<uint8_t> pix = [] {
    const zorv::dimming::Layout& p = PlatePart();
    std::vector<uint8_t> f(static_cast<size_t>(kWide * kTall), 0);
    int k = 0;
    for (int64_t y = p.y0 + 10; y + 80 < p.y1; y += 130) {
      for (int64_t x = p.x0 + 10; x + 80 < p.x1; x += 140, ++k) {
        const int64_t side = 40 + (k * 17) % 41;
        for (int64_t r = y; r < y + side; ++r) {
          std::fill_n(f.data() + r * kWide + x, side, uint8_t{255});
          f[static_cast<size_t>(r * kWide + x + side)] = 128;  // an anti-aliased edge
        }
      }
    }
    return f;
  }();
  return pix;
}

template <typename F>
void OnFreshPlate(benchmark::State& state, F correction) {
  std::vector<uint8_t> frame(GreyPlate().size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(GreyPlate().begin(), GreyPlate().end(), frame.begin());
    state.ResumeTiming();
    correction(frame);
    benchmark::DoNotOptimize(frame.data());
  }
}

void BM_GreyPlate12KDimming(benchmark::State& state) {
  auto s = DimSettings(2);
  s.wall_px = 8;
  OnFreshPlate(state, [&](std::vector<uint8_t>& f) {
    zorv::dimming::Dimming(f, kWide, kTall, s, PlatePart());
  });
}
BENCHMARK(BM_GreyPlate12KDimming)->Unit(benchmark::kMillisecond);

// A grey mask falling off toward the corners, held as runs.
const zorv::format::LightMask& PlateMask() {
  static const zorv::format::LightMask mask = [] {
    zorv::format::LightMask::Builder b(kWide, kTall);
    std::vector<uint8_t> row(static_cast<size_t>(kWide) * 4);
    for (int64_t y = 0; y < kTall; ++y) {
      const double dy = (y - kTall / 2.0) / (kTall / 2.0);
      for (int64_t x = 0; x < kWide; ++x) {
        const double dx = (x - kWide / 2.0) / (kWide / 2.0);
        const auto v = static_cast<uint8_t>(std::clamp(255 - 38 * (dx * dx + dy * dy), 0.0, 255.0));
        uint8_t* p = row.data() + x * 4;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
      b.AddRow(row.data());
    }
    return b.Finish();
  }();
  return mask;
}

// Taking a 12K mask's rows as they come from its picture (once per job).
void BM_MaskRows12K(benchmark::State& state) {
  std::vector<uint8_t> rows(static_cast<size_t>(kWide) * 4 * 64);
  for (int64_t y = 0; y < 64; ++y) {
    zorv::format::LightMask::Row r = PlateMask().GreyRow(y * 80);
    std::vector<uint8_t> grey(static_cast<size_t>(kWide));
    int64_t x = 0;
    for (uint32_t run : r.runs) {
      for (; x < zorv::format::LightMask::RunEnd(run); ++x) grey[static_cast<size_t>(x)] = zorv::format::LightMask::RunValue(run);
    }
    for (int64_t i = 0; i < kWide; ++i) {
      uint8_t* p = rows.data() + (y * kWide + i) * 4;
      p[0] = p[1] = p[2] = grey[static_cast<size_t>(i)];
      p[3] = 255;
    }
  }
  for (auto _ : state) {
    zorv::format::LightMask::Builder b(kWide, kTall);
    for (int64_t y = 0; y < kTall; ++y) b.AddRow(rows.data() + (y % 64) * kWide * 4);
    benchmark::DoNotOptimize(b.Finish().HeldBytes());
  }
}
BENCHMARK(BM_MaskRows12K)->Unit(benchmark::kMillisecond);

void BM_GreyPlate12KMask(benchmark::State& state) {
  const zorv::dimming::Layout& p = PlatePart();
  PlateMask();
  OnFreshPlate(state, [&](std::vector<uint8_t>& f) {
    zorv::mask::Offset(f, kWide, kTall, 1, PlateMask(), {p.x0, p.y0, p.x1, p.y1});
  });
}
BENCHMARK(BM_GreyPlate12KMask)->Unit(benchmark::kMillisecond);

// Dimming and the mask as the drawer runs them: each row masked once the
// dimming is done with it.
void BM_GreyPlate12KDimmingAndMask(benchmark::State& state) {
  const zorv::dimming::Layout& p = PlatePart();
  auto s = DimSettings(2);
  s.wall_px = 8;
  zorv::elephant::Settings off;
  PlateMask();
  OnFreshPlate(state, [&](std::vector<uint8_t>& f) {
    zorv::elephant::WithPixelDimming(f, kWide, kTall, s, off, p, [&](int64_t y) {
      if (y < p.y0 || y >= p.y1) return;
      zorv::mask::OffsetRow(f.data() + y * kWide, y, p.x0, p.x1, 1, PlateMask());
    });
  });
}
BENCHMARK(BM_GreyPlate12KDimmingAndMask)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
