#include "slicer/renderer/memory_budget.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::renderer {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// The program itself, the mesh's index and sorted store, the preview, the
// per-layer statistics: what a large job holds beside its frames.
constexpr int64_t kAllowance = 96 * kMiB;
// The frame encoder's window, symbols and output, per frame being encoded.
constexpr int64_t kEncoder = 2 * kMiB;
// Below this a default budget buys nothing worth its limit: small frames
// (4K grey ones are 8 MB) are let run a few more than the workers use, which
// keeps workers busy when the machine is shared and a worker holding a frame
// waits for a processor (the 4K tube on two busy processors: a fifth longer
// with two frames than with six).
constexpr int64_t kLeastDefaultMB = 160;

}  // namespace

FrameMemory FrameMemoryOf(const format::Options& o) {
  const int64_t w = std::max<int64_t>(o.PWidth, 0);
  const int64_t h = std::max<int64_t>(o.PHeight, 0);
  const int64_t frame = w * h * (layer::GreyFrames(o) ? 1 : 4);
  FrameMemory m;
  m.PerFrame = frame + kEncoder;
  m.Fixed = kAllowance + static_cast<int64_t>(o.Mask.HeldBytes());
  // The lens's table, and what each correction holds beside its frame: a
  // pushing lens (F < 0) writes each frame into a second buffer that then
  // takes its place, a pulling one rewrites the frame where it lies with a
  // row and the frame's bits.
  const distortion::Table::Memory lens = distortion::Table::MemoryFor(
      w, h, o.BarrelX, o.BarrelY, o.BarrelFactor, layer::GreyFrames(o) ? 1 : 4);
  m.Fixed += lens.table;
  m.PerFrame += lens.perCall;
  // Copies of a multi-copy plate are made from a copy of the whole frame.
  if (o.MC.Count >= 2) m.PerFrame += frame;
  // A bit per pixel for the frame's own solid map and the one above it.
  if (o.AntiAlias3D > 0) m.PerFrame += 2 * (w * h / 8);
  // The hatching writes its frames in the job's own frames; beside them it
  // keeps the layers waiting for their turn (and one cell of honeycomb).
  m.Fixed += HatchingWindowBytes(o);
  return m;
}

int64_t HatchingWindowBytes(const format::Options& o) {
  if (o.Hatching == 0 || o.ExportType != 0) return 0;
  const int64_t frame = std::max<int64_t>(o.PWidth, 0) * std::max<int64_t>(o.PHeight, 0) *
                        (layer::GreyFrames(o) ? 1 : 4);
  // Half a frame: a long window of large frames then costs the job about a
  // fifth more memory than without hatching, not a third, and what does not
  // fit waits on disk as runs, a small part of the frame's time to write.
  return std::max<int64_t>(16 * kMiB, frame / 2);
}

int64_t MinimumMemoryMB(const format::Options& o) {
  const FrameMemory m = FrameMemoryOf(o);
  return (m.Fixed + 2 * m.PerFrame + kMiB - 1) / kMiB;
}

size_t FramesWorkersUse(size_t processors) { return std::max<size_t>(2, (processors + 1) / 2 + 1); }

int64_t DefaultMemoryMB(const format::Options& o, size_t processors) {
  const FrameMemory m = FrameMemoryOf(o);
  const int64_t frames = static_cast<int64_t>(FramesWorkersUse(processors));
  return std::max({(m.Fixed + frames * m.PerFrame + kMiB - 1) / kMiB, MinimumMemoryMB(o),
                   kLeastDefaultMB});
}

int64_t DefaultMemoryMB(const format::Options& o) {
  return DefaultMemoryMB(o, std::thread::hardware_concurrency());
}

size_t FramesForBudget(const format::Options& o, int64_t budgetMB) {
  const FrameMemory m = FrameMemoryOf(o);
  if (m.PerFrame <= 0) return 2;
  const int64_t budget = std::min(budgetMB, std::numeric_limits<int64_t>::max() / kMiB) * kMiB;
  const int64_t frames = (budget - m.Fixed) / m.PerFrame;
  return static_cast<size_t>(std::max<int64_t>(frames, 2));
}

}  // namespace zorv::renderer
