#include "slicer/renderer/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <tuple>

#include "base/input_error.h"
#include "compress/storage.h"
#include "mlog/log.h"
#include "slicer/format/placement.h"
#include "slicer/renderer/area/area.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/aa/cross_layer.h"
#include "slicer/renderer/guard/guard.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/slice/tris.h"

namespace zorv::renderer {
namespace {

// Clears Running and reports the end of rendering on every way out of the
// layer phase.
class DoneOnExit {
 public:
  explicit DoneOnExit(Engine& e) : e_(e) {}
  ~DoneOnExit() { e_.Done(); }
  DoneOnExit(const DoneOnExit&) = delete;
  DoneOnExit& operator=(const DoneOnExit&) = delete;

 private:
  Engine& e_;
};

bool HasExtent(const format::Options& o) { return o.Boundary && o.Boundary->Zmax > o.Boundary->Zmin; }

// An empty box has its minima above its maxima.
bool HasVertices(const format::Options& o) { return o.Boundary && o.Boundary->Zmax >= o.Boundary->Zmin; }

// Whether the job's input can be opened at all; held in memory counts as
// readable.
bool InputReadable(const format::Options& o) {
  if (!o.Data.empty()) return true;
  std::FILE* f = std::fopen(o.File.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The uniform layer count, or 0 for a model without vertices (an empty box
// has its minima above its maxima).
int64_t LayersOf(const format::Options& o) {
  if (!o.DynamicThickness.empty()) return static_cast<int64_t>(o.DynamicThickness.size());
  if (!HasVertices(o)) return 0;
  return std::max<int64_t>(o.CountLayers(), 0);
}

// Every worker the throttle admits may hold a frame at once.
size_t FramesKept() { return std::thread::hardware_concurrency() + 3; }

}  // namespace

Engine::Engine(format::JobState& job)
    : Mesh(job),
      frames_(img::FramePool::New(FramesKept())),
      created_(std::chrono::steady_clock::now()) {}

Engine::~Engine() {
  // Workers read the store, the options and the stage times, and add to the
  // package.
  workers_.Wait();
  if (file != nullptr) std::fclose(file);
  // A package that was not closed is dropped unwritten with its storage.
  if (storage_ && Mesh.Job.DFile == storage_.get()) Mesh.Job.DFile = nullptr;
}

std::pair<std::unique_ptr<Engine>, Error> Engine::New(format::JobState& job) {
  const format::Options& options = job.Record;
  std::unique_ptr<Engine> e(new Engine(job));
  if (options.ExportType == 1) {
    // The package is opened before anything is sliced, so a place it cannot
    // be written to fails the job at once. The engine owns it; the job
    // only point at it while the engine lives.
    auto [storage, err] = compress::NewStorage(options.ExportPath);
    if (err) return {nullptr, std::move(err)};
    e->storage_ = std::move(storage);
    job.DFile = e->storage_.get();
  }
  return {std::move(e), Error()};
}

void Engine::Start(const std::string& type) {
  Mesh.Job.Running = true;
  FileType = type;
  if (Mesh.Options.SliceFromZero) {
    mlog::Add(type, mlog::kNotice, "Slicing file from zero not from minimum Z height.");
  }
}

void Engine::Done() {
  Mesh.Job.Running = false;
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  mlog::Add("Engine", mlog::kDebug, "Sliced");
}

void Engine::Place(bool yUp) {
  if (auto err = format::PlaceOnFrame(Mesh.Options, yUp)) throw InputError(err.message());
}

std::pair<bool, int64_t> Engine::SliceFile(const std::string& type, const InfoFunc& info,
                                           const ParseFunc& parse) {
  format::Options& o = Mesh.Options;
  times_.Load.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - created_)
                        .count());
  Start(type);
  DoneOnExit done(*this);

  if (!HasExtent(o)) {
    mlog::Add(type, mlog::kWarning, "Boundary backward compatibility being used.");
    if (info) info();
  }
  // Nothing was read. A model without triangles is a valid job without
  // layers; an input that cannot be opened is a failed one (the reader has
  // named the file and the reason).
  if (!HasVertices(o) && !InputReadable(o)) return {false, 0};
  Place(/*yUp=*/true);
  o.PackMultiCure();
  if (Mesh.Job.IsKilled()) {
    Mesh.Job.Running = false;
    return {false, o.LayerCount};
  }

  if (o.SplitProcessing > 0) {
    mlog::Add(type, mlog::kNotice, "Multi pass " + type + " file parsing started");
  }
  if (auto err = prepareLayerHeights()) {
    mlog::Add(type, mlog::kError, "Layer heights refused:", err);
    return {false, 0};
  }
  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->PlateID = o.PlateID;
  o.Area->Resize(static_cast<size_t>(std::max<int64_t>(o.LayerCount, 0)));
  if (o.ThumbSide_px > 0) o.Area->Thumbs.resize(o.Area->Layers.size());
  o.Area->Folder = o.OutputPath;
  o.UpdateLayerCount();
  if (auto err = format::CheckLayerCount(o)) {
    mlog::Add(type, mlog::kError, err);
    return {false, 0};
  }
  // The cross-layer record and the guard, for the final number of layers.
  const int64_t layers = LayersOf(o);
  aa = o.AntiAlias3D > 0 && o.ExportType == 0 ? std::make_shared<aa::AntiAlias>(Mesh.Job, layers) : nullptr;
  Guard = o.ExportType == 0 ? std::make_shared<guard::Guard>(Mesh.Job, layers) : nullptr;

  std::pair<int64_t, bool> result;
  {
    const StageTimer loop(times_.Layers);
    if (o.SplitProcessing > 0) {
      auto [ok, n] = sliceBands(parse);
      result = {n, ok};
    } else {
      mlog::Add(FileType, mlog::kNotice, "Rendering Layers");
      resetProgress();
      const int64_t n = LayersOf(o);
      const int64_t stoppedAt = renderLayers(1, n);
      result = stoppedAt == 0 ? std::pair<int64_t, bool>{n, true} : std::pair<int64_t, bool>{stoppedAt, false};
    }
    workers_.Wait();
  }
  if (Guard) {
    o.OverhangLayers = Guard->Faulty();
    o.OverhangLayersIncomplete = !Guard->Complete();
  }
  Mesh.Job.Running = false;
  logTimes();
  return {result.second, result.first};
}

void Engine::resetProgress() {
  const int64_t n = LayersOf(Mesh.Options);
  std::lock_guard lock(progressMu_);
  done_ = 0;
  total_ = std::max<int64_t>(n - std::max<int64_t>(1, Mesh.Options.StartLayer) + 1, 0);
}

int64_t Engine::renderLayers(int64_t from, int64_t to) {
  const format::Options& o = Mesh.Options;
  uint32_t first = 0, last = 0;
  for (int64_t i = from; i <= to; ++i) {
    if (Mesh.Job.IsKilled()) return i;
    if (i < o.StartLayer) continue;
    std::tie(first, last) = RenderLayer(i, o.LayerToZ(i), first, last);
  }
  return 0;
}

// Loads and slices the model one height band at a time, so only one band's
// triangles are in memory. Each band is a run of whole layers; a band's store
// is replaced only after every worker of the band before has ended.
std::pair<bool, int64_t> Engine::sliceBands(const ParseFunc& parse) {
  format::Options& o = Mesh.Options;
  mlog::Add(FileType, mlog::kNotice, "Rendering Layers");
  const int64_t n = LayersOf(o);
  const int64_t bands = std::min(o.SplitProcessing, std::max<int64_t>(n, 1));
  const int64_t per = (n + bands - 1) / bands;
  resetProgress();
  for (int64_t a = 1; a <= n; a += per) {
    const int64_t b = std::min(n, a + per - 1);
    if (b < o.StartLayer) continue;
    workers_.Wait();
    if (Mesh.Job.IsKilled()) return {false, a};
    tri::Tris* store = parse ? parse(o.LayerToZ(a), o.LayerToZ(b)) : nullptr;
    if (store != &Mesh.Tris) {
      mlog::Add(FileType, mlog::kError, "Height band could not be loaded", a, b);
      return {false, a};
    }
    store->SortByZ();
    if (const int64_t stoppedAt = renderLayers(a, b); stoppedAt != 0) return {false, stoppedAt};
  }
  return {true, n};
}

std::pair<uint32_t, uint32_t> Engine::RenderLayer(int64_t n, float z, uint32_t first,
                                                  uint32_t last) {
  Mesh.Job.PauseEnforce();
  std::tie(first, last) = slice::Tris(Mesh.Tris).SameHeight(z, first, last);
  // The drawer and its frame are had here, on the loop's thread and so in
  // layer order: with frames bounded, a layer never waits for a frame that a
  // higher layer took first while the layer below waits for this one.
  std::shared_ptr<layer::LayerDrawer> d = NewLayer(n);
  balance::WorkerAdd();
  try {
    workers_.Start([this, d, n, z, first, last] { layerWorker(*d, n, z, first, last); });
  } catch (...) {
    balance::WorkerRemove();
    throw;
  }
  return {first, last};
}

// One layer, start to end: cut the mesh at the layer's height, draw the
// contours, smooth against the layer above, correct and save the frame (all
// in Render), then hand the frame to the guard, which drops it back into the
// pool once it has measured it.
void Engine::layerWorker(layer::LayerDrawer& d, int64_t n, float z, uint32_t first, uint32_t last) {
  // A failure stays with its layer: it is reported, the layer fails, the
  // layer below stops waiting for it, and the slot is freed for the layers
  // after it.
  try {
    bool clean = false;
    {
      const StageTimer t(times_.Slice);
      clean = slice::Tris(Mesh.Tris).SliceLayer(d, n, z, first, last);
    }
    if (!clean) Mesh.Job.AddFaulty(n);
    // The guard measures the frame while the encoder reads it.
    std::optional<guard::SquareMeter> meter;
    if (Guard) {
      meter.emplace(Guard->NewMeter());
      d.FinalRows = &*meter;
    }
    {
      const StageTimer t(times_.Draw);
      Render(d);
    }
    d.FinalRows = nullptr;
    if (Guard && !d.Dest.empty()) {
      const StageTimer t(times_.Guard);
      Guard->Validate(n, std::move(d.Dest), &*meter);
    }
  } catch (const std::exception& e) {
    mlog::Add(FileType, mlog::kError, "Layer could not be rendered", n, e.what());
    Mesh.Job.AddFailed(n);
    if (aa) aa->Release(n);
    d.Dest.DrawnEverywhere();  // nothing is known of a frame left half drawn
  } catch (...) {
    mlog::Add(FileType, mlog::kError, "Layer could not be rendered", n);
    Mesh.Job.AddFailed(n);
    if (aa) aa->Release(n);
    d.Dest.DrawnEverywhere();
  }
  d.Dest = img::Frame();  // back to the pool, whatever happened
  layerDone();
  balance::WorkerRemove();
}

void Engine::layerDone() {
  std::lock_guard lock(progressMu_);
  ++done_;
  if (Progress) Progress(done_, total_);
}

std::unique_ptr<layer::LayerDrawer> Engine::NewLayer(int64_t n) {
  auto d = std::make_unique<layer::LayerDrawer>(Mesh.Job, n);
  // Package export draws no frame.
  if (Mesh.Options.ExportType != 1) {
    d->Dest = frames_->TakeInOrder(Mesh.Options.PWidth, Mesh.Options.PHeight, n,
                                   Mesh.Job.StopFlag(),
                                   layer::GreyFrames(Mesh.Job) ? 1 : 4);
  }
  // Frame files are timed on their own so the job can tell drawing from
  // encoding.
  d->SaveFrame = [this](const std::string& path, img::RGBAView frame, const std::string& prefix) {
    std::pair<int64_t, Error> saved;
    {
      const StageTimer t(times_.Encode);
      saved = img::SaveFrame(path, frame, prefix);
    }
    if (!saved.second && prefix.empty() && FrameWritten) FrameWritten(img::WithPngExtension(path));
    return saved;
  };
  return d;
}

void Engine::Render(layer::LayerDrawer& drawer) { drawer.Render(aa.get()); }

void Engine::LimitFrames(size_t frames) { frames_->SetLimit(frames == 0 ? 0 : std::max<size_t>(frames, 2)); }

void Engine::WarmFrames() {
  const format::Options& o = Mesh.Options;
  if (warmer_.joinable() || o.ExportType != 0) return;
  // As many as the workers hold at once; the pool also keeps to its limit.
  // The engine's end stops it between two buffers.
  warmer_ = std::jthread([pool = frames_, w = o.PWidth, h = o.PHeight,
                          bpp = layer::GreyFrames(o) ? 1 : 4](std::stop_token stop) {
    pool->Prefill(w, h, FramesKept(), stop, bpp);
  });
}

void Engine::Rasterize(layer::LayerDrawer& drawer) { drawer.RasterizeSave(aa.get()); }

void Engine::logTimes() const {
  // Milliseconds are plenty for a report.
  auto ms = [](double s) { return std::round(s * 1000) / 1000; };
  const double render = StageTimes::Seconds(times_.Draw);
  const double encode = StageTimes::Seconds(times_.Encode);
  mlog::Add("Engine", mlog::kNotice, "Stage seconds", "load+sort",
            ms(StageTimes::Seconds(times_.Load)), "slice", ms(StageTimes::Seconds(times_.Slice)),
            "draw", ms(std::max(render - encode, 0.0)), "encode", ms(encode), "guard",
            ms(StageTimes::Seconds(times_.Guard)), "layers", ms(StageTimes::Seconds(times_.Layers)));
}

}  // namespace zorv::renderer
