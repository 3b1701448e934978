#include "slicer/slice_struct.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <future>
#include <thread>

#include "base/input_error.h"
#include "hw/monitor/mem_usage.h"
#include "mlog/log.h"
#include "network/post_file.h"
#include "slicer/boundary/boundaries.h"
#include "slicer/preview_task.h"
#include "slicer/readers.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/memory_budget.h"
#include "slicer/renderer/thumb/job_thumb.h"
#include "slicer/stack_trace.h"
#include "threed/mesh/placement.h"
#include "threed/tri/tris.h"

namespace zorv::slicer {
namespace {

constexpr const char* kModule = "Slicer";

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Runs a side task on its own thread and logs what it throws: an exception
// escaping a thread would end the whole process.
template <typename F>
std::jthread SideTask(const char* module, F task) {
  return std::jthread([module, task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      mlog::Add(module, mlog::kError, "Task failed", e.what());
    } catch (...) {
      mlog::Add(module, mlog::kError, "Task failed");
    }
  });
}

// Ends a hatching task that is still waiting for frames when the job leaves
// before telling it the final layer count (a failure thrown on its thread).
struct StopHatching {
  infill::Infill* control;
  format::JobState& job;
  ~StopHatching() {
    if (control != nullptr && control->FinalLayers.load() < 0) control->Kill = true;
    job.Hatch = nullptr;  // no frame is handed to a task that has ended
  }
};

// Decides whether a large mesh is loaded in height bands, and whether
// hatching still fits into memory.
void splitLargeSTL(format::Options& o) {
  const monitor::BandEstimate est = monitor::MemUsageEst(o);
  o.SplitProcessing = est.Bands;
  o.Hatching = est.Hatching;
}

}  // namespace

JobCaller SliceStruct::nobody_;

SliceStruct::SliceStruct(JobParts& parts, JobCaller& caller) : parts_(parts), caller_(caller) {}

SliceStruct::~SliceStruct() = default;

void SliceStruct::fail(const std::string& reason) {
  mlog::Add(kModule, mlog::kError, reason);
  if (failure_.empty()) failure_ = reason;
}

bool SliceStruct::SetSlicer(format::JobState& job) {
  format::Options& o = job.Record;
  reader_.reset();
  engine_.reset();
  // An export job's package is opened with the engine, so a place it cannot
  // be written to fails the job before anything is read.
  auto [engine, err] = renderer::Engine::New(job);
  if (err) {
    mlog::Add(kModule, mlog::kError, "Cannot process file", err);
    if (failure_.empty()) failure_ = err.message();
    return false;
  }
  engine_ = std::move(engine);
  caller_.SetUpEngine(*engine_);

  // An empty box: the first vertex read sets all six bounds.
  o.Boundary = std::make_shared<boundary::Boundaries>();
  layerCount_ = &o.LayerCount;
  area_ = o.Area;

  // Types are matched exactly: "STL" is not "stl".
  if (std::find(kInputTypes.begin(), kInputTypes.end(), o.Type) == kInputTypes.end()) {
    mlog::Add(kModule, mlog::kError, "File type is not defined", o.Type);
    if (failure_.empty()) failure_ = "the file type \"" + o.Type + "\" is not defined";
    return false;
  }
  reader_ = parts_.Reader(o.Type, job, *engine_);
  if (!reader_) {
    mlog::Add(kModule, mlog::kError, "Reader is not available", o.Type);
    if (failure_.empty()) failure_ = "no reader for \"" + o.Type + "\" files in this build";
    return false;
  }
  return true;
}

std::pair<bool, int64_t> SliceStruct::LocalProcessing(format::Options& o) {
  format::JobState job(o);
  return LocalProcessing(job);
}

std::pair<bool, int64_t> SliceStruct::LocalProcessing(format::JobState& job) {
  format::Options& o = job.Record;
  std::pair<bool, int64_t> result{false, 0};
  try {
    result = run(job);
  } catch (const InputError& e) {
    // The model says something that cannot be taken as it stands: the job
    // ends before any frame, and the message names the file and the line.
    fail(e.what());
    o.Corrupted = true;
    result = {false, 0};
  } catch (const std::exception& e) {
    mlog::Add(kModule, mlog::kError, "Slicing locally is unsuccessful.", e.what());
    if (failure_.empty()) failure_ = e.what();
    PrintStack();
  } catch (...) {
    mlog::Add(kModule, mlog::kError, "Slicing locally is unsuccessful.", "unknown failure");
    PrintStack();
  }
  // Side tasks were joined while unwinding; the workers the reader started
  // read the options, the engine and the store, so the job waits for them on
  // every way out before it frees anything.
  balance::WorkerWait();
  balance::WorkerReset();
  // Frames and area data sent to a network target are still on their way;
  // they carry copies of their bytes, but the job is not over until they are.
  network::WaitUploads();
  reader_.reset();
  engine_.reset();
  job.StampRecord();
  return result;
}

Error SliceStruct::prepareOutput() {
  Error err = caller_.PrepareOutput();
  if (err) fail(err.message());
  return err;
}

// The lens table being worked out (none for no lens or a package).
struct SliceStruct::LensTask {
  std::future<std::pair<std::shared_ptr<const distortion::Table>, Error>> calc;
};

// The job from its input to its output, one named step after another: the
// reader, the model read and placed, the frame folder, the preview beside
// the layers, the lens table, the hatching task, then every layer sliced,
// drawn, corrected and saved (the engine's layer phase), and last the side
// tasks' end and the package.
std::pair<bool, int64_t> SliceStruct::run(format::JobState& job) {
  format::Options& o = job.Record;
  if (auto err = o.Verify(); err && o.ExportType == 0) {
    mlog::Add(kModule, mlog::kWarning, "Settings are not correct", err);
  }
  if (!SetSlicer(job)) return refused(o);
  // A package is read whole: its parts are compressed, there is no height
  // band to read on its own. A placed model is turned as a whole, so it is
  // not loaded in bands either.
  if (o.FileSize > 0 && o.Type != "3mf" && o.Place.IsIdentity()) splitLargeSTL(o);
  mlog::Add(kModule, mlog::kWarning, "Local slicing has been started.");
  LensTask lens = startLens(o);

  // Declared before the side tasks, which read it.
  std::jthread preview;
  std::jthread hatching;
  if (o.SplitProcessing > 0) {
    // Banded jobs load each band while slicing; there is no whole model to
    // draw.
    mlog::Add(kModule, mlog::kWarning, "3D preview does not generated due to split processing.");
    if (prepareOutput()) return refused(o);
  } else {
    // The first frames are made on another core while the model loads.
    if (engine_) engine_->WarmFrames();
    tri::Tris* store = loadModel(job);
    if (store == nullptr || prepareOutput()) return refused(o);
    preview = startPreview(job, *store);
  }
  if (!makeLens(job, lens)) return refused(o);
  hatching = startHatching(job);
  // Whatever way the job leaves, a hatching task still waiting for frames is
  // told to stop before it is joined.
  const StopHatching stopHatching{hatching_.get(), job};

  const auto [ok, layers] = reader_->SliceRender(Upper(o.Type));
  *layerCount_ = layers;
  o.Corrupted = !ok;
  if (!ok && failure_.empty() && !job.IsKilled()) failure_ = "the model could not be sliced";

  endSideTasks(job, preview, hatching);
  if (o.ExportType == 1) return finishPackage(job, ok);
  return {ok, o.LayerCount};
}

std::pair<bool, int64_t> SliceStruct::refused(format::Options& o) {
  o.Corrupted = true;
  return {false, 0};
}

tri::Tris* SliceStruct::loadModel(format::JobState& job) {
  format::Options& o = job.Record;
  // The only load of a mesh: the engine slices from this sorted store, and
  // the preview reads the same store (nobody writes it any more).
  tri::Tris* store = reader_->Parse(0, 0);
  // No store: the reader refused its input and has said why (contour
  // readers count their layers here). A mesh without a single triangle is
  // an input that could not be read, not an empty job.
  const bool mesh = o.Type == "stl" || o.Type == "obj" || o.Type == "3mf";
  if (store == nullptr) {
    const std::string why = reader_->LoadError();
    fail(why.empty() ? o.File + " holds nothing that could be read" : why);
    return nullptr;
  }
  if (mesh && store->Len() == 0) {
    fail(o.File + " holds no triangle that could be read");
    return nullptr;
  }
  if (mesh && !o.Place.IsIdentity() && o.Boundary) {
    zorv::mesh::Place(o.Place, *store, *o.Boundary);
    o.UpdateLayerCount();
  }
  if (auto err = format::CheckLayerCount(o)) {
    fail(err.message());
    return nullptr;
  }
  store->SortByZ();
  return store;
}

std::jthread SliceStruct::startPreview(format::JobState& job, const tri::Tris& store) {
  const format::Options& o = job.Record;
  preview::Request request;
  request.Store = &store;
  request.Bounds = o.Boundary;
  request.Path = o.OutputPath + "/3d.png";
  request.Color = o.PreviewColor;
  request.NetworkSave = o.NetworkSave;
  return SideTask("3D Preview", [this, &job, request] { generate3DPreview(parts_, job, request); });
}

SliceStruct::LensTask SliceStruct::startLens(const format::Options& o) {
  // A package has no frames to correct. Where no thread can be made, the
  // table is worked out when it is taken.
  if (o.ExportType != 0 || o.BarrelFactor == 0) return {};
  return {std::async(std::launch::async | std::launch::deferred,
                     [w = o.PWidth, h = o.PHeight, x = o.BarrelX, y = o.BarrelY,
                      f = o.BarrelFactor] { return distortion::Table::Calc(w, h, x, y, f); })};
}

bool SliceStruct::makeLens(format::JobState& job, LensTask& task) {
  // The barrel table is worked out once, before any frame is drawn; the
  // drawers and the hatching task take it from the job.
  if (!task.calc.valid()) return true;
  auto [lens, err] = task.calc.get();
  if (err) {
    fail("no barrel correction can be made: " + err.message());
    return false;
  }
  job.Lens = std::move(lens);
  return true;
}

std::jthread SliceStruct::startHatching(format::JobState& job) {
  const format::Options& o = job.Record;
  // The hatching task reads the frame files back; frames sent to a network
  // target never become files, so it would find none.
  const bool hatch = o.Hatching != 0 && o.ExportType == 0;
  if (hatch && !o.NetworkSave.empty()) {
    mlog::Add(kModule, mlog::kWarning, "Hatching needs frame files, not done with a network target");
  }
  if (!hatch || !o.NetworkSave.empty()) return {};
  hatching_ = std::make_unique<infill::Infill>();
  infill::Settings settings;
  settings.folder = o.OutputPath;
  settings.width_px = o.PWidth;
  settings.height_px = o.PHeight;
  settings.type = o.Hatching;
  settings.outer_wall_px = o.HatchingOuterWall;
  settings.line_width_px = o.HatchingWall;
  settings.gap_px = o.HatchingGap;
  settings.top_cap = o.HatchingTopCap;
  settings.bottom_cap = o.HatchingBottomCap;
  settings.start_layer = o.StartLayer;
  settings.fill = o.FillColor;
  settings.blank = o.BlankColor;
  settings.mask = &o.Mask;
  settings.lens = job.Lens;
  settings.bytes_per_pixel = layer::GreyFrames(job) ? 1 : 4;
  settings.window_bytes = renderer::HatchingWindowBytes(o);
  if (engine_) settings.frames = engine_->Frames();
  infill::JobLink link;
  link.Stopped = [&job] { return job.IsKilled(); };
  link.Faulty = [&job](int64_t layer) {
    const std::vector<int64_t> known = job.FailedLayersSnapshot();
    if (std::find(known.begin(), known.end(), layer) == known.end()) job.AddFailed(layer);
  };
  link.Cured = [&o](int64_t layer, double pixels, const img::RGBAView& frame) {
    if (o.Area) o.Area->SetCured(layer, pixels * o.XPixelSize * o.YPixelSize);
    // The thumbnail shows the frame as hollowed, not as drawn.
    if (thumb::KeepsThumbs(o)) o.Area->SetThumb(layer, thumb::JobThumb(o, frame));
  };
  // Layer workers hand their frames to the task while it takes them.
  job.Hatch = &hatching_->Frames;
  return SideTask("Hatching", [this, settings, link, control = hatching_.get()] {
    parts_.Hatch(settings, *control, link);
  });
}

void SliceStruct::endSideTasks(format::JobState& job, std::jthread& preview, std::jthread& hatching) {
  if (hatching_) {
    // Readers may leave layer workers running; once the throttle is empty
    // every frame is written (the hatching task holds no slot while it
    // waits for one), and the task may learn the final count.
    balance::WorkerWait();
    hatching_->FinalLayers = *layerCount_;
  }
  // Every worker of the job has ended, the hatching task has saved its last
  // layer and the preview has stopped once these return.
  if (preview.joinable()) preview.join();
  if (hatching.joinable()) hatching.join();
  job.Hatch = nullptr;
  balance::WorkerWait();
  balance::WorkerReset();
  if (job.IsKilled()) {
    if (area_) area_->Kill = true;
    if (hatching_) hatching_->Kill = true;
  }
}

std::pair<bool, int64_t> SliceStruct::finishPackage(format::JobState& job, bool sliced) {
  format::Options& o = job.Record;
  // The package is the job's only output, and it is written whole or not at
  // all: a failed job, or a layer missing from it, leaves none (the engine
  // drops the storage unwritten).
  const std::vector<int64_t> missing = job.FailedLayersSnapshot();
  if (!sliced) return {false, o.LayerCount};
  if (!missing.empty()) {
    fail("the sliced package was not written: " + std::to_string(missing.size()) +
         " layer(s) could not be stored in it, the first being layer " +
         std::to_string(*std::min_element(missing.begin(), missing.end())));
    o.Corrupted = true;
    return {false, o.LayerCount};
  }
  // Both steps are attempted whatever the first one gave; either failing
  // leaves no package.
  bool written = true;
  if (auto err = parts_.AddOptionsJSON(job)) {
    mlog::Add(kModule, mlog::kError, "Encoding error on ZSLICER", err);
    written = false;
  }
  if (auto err = parts_.ClosePackage(job)) {
    mlog::Add(kModule, mlog::kError, "Compression error on ZSLICER", err);
    if (failure_.empty()) failure_ = err.message();
    written = false;
  }
  if (!written) {
    if (failure_.empty()) failure_ = "the sliced package was not written";
    o.Corrupted = true;
    return {false, o.LayerCount};
  }
  return {true, o.LayerCount};
}

}  // namespace zorv::slicer
