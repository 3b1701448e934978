#include "slicer/format/zslice/zslice.h"

#include <exception>
#include <thread>

#include "base/file.h"
#include "mlog/log.h"
#include "slicer/format/zslice/package.h"
#include "slicer/renderer/area/area.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/layer/contour_record.h"
#include "slicer/renderer/layer/layer_drawer.h"
#include "slicer/renderer/layer_heights.h"

namespace zorv::zslice {
namespace {

constexpr const char* kModule = "ZSLICE";

// Running is set while the package is rendered; the end is reported on every
// way out.
class RunningScope {
 public:
  explicit RunningScope(format::JobState& job) : job_(job) { job_.Running = true; }
  ~RunningScope() {
    job_.Running = false;
    mlog::Add(kModule, mlog::kNotice, "ZSLICE Converted");
  }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  format::JobState& job_;
};

}  // namespace

// Every worker the throttle admits may hold a frame at once.
ZSLICE::ZSLICE(renderer::Engine& engine)
    : e_(engine), workers_(engine, kModule, contour::LayerWorkers::Contours::kAsStored) {}

ZSLICE::~ZSLICE() { workers_.Wait(); }

tri::Tris* ZSLICE::Parse(float, float) {
  if (auto err = open()) {
    mlog::Add(kModule, mlog::kError, "ZSLICE Problem", err);
    problem_ = err.message();
    return nullptr;
  }
  return &e_.Mesh.Tris;
}

Error ZSLICE::open() {
  if (pkg_) return Error();
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  // Its contours are drawn as frames; exporting them again would store
  // nothing but the options.
  if (o.ExportType == 1) {
    return Error(o.File + " is a sliced package already: it can be rendered into frames, "
                 "not exported again");
  }
  auto [pkg, err] = Package::Open(o.File, LimitsFor(o));
  if (err) return err;
  auto [options, oerr] = pkg.ReadOptions();
  if (oerr) return oerr;
  // A frame of unknown height is never made.
  const int64_t layers = std::max<int64_t>(pkg.LastLayer(), 0);
  if (!options.DynamicThickness.empty() &&
      static_cast<int64_t>(options.DynamicThickness.size()) < layers) {
    return Error(o.File + ": options.json has " + std::to_string(options.DynamicThickness.size()) +
                 " layer heights for " + std::to_string(layers) + " layers");
  }
  // Its contours are in its own pixels: drawn into frames of another size
  // they would print another part (smaller, larger, off centre).
  if (options.PWidth > 0 && options.PHeight > 0 &&
      (options.PWidth != o.PWidth || options.PHeight != o.PHeight)) {
    return Error(o.File + " was sliced for frames of " + std::to_string(options.PWidth) + " x " +
                 std::to_string(options.PHeight) + " pixels, not " + std::to_string(o.PWidth) +
                 " x " + std::to_string(o.PHeight) + ": render it with -w " +
                 std::to_string(options.PWidth) + " -e " + std::to_string(options.PHeight));
  }
  // The frames are its layer members, whatever number the first one bears.
  o.LayerCount = pkg.LastLayer() - pkg.FirstLayer() + 1;
  pkg_ = std::make_unique<Package>(std::move(pkg));
  options_ = std::move(options);
  return Error();
}

std::pair<bool, int64_t> ZSLICE::SliceRender(const std::string& /*type*/) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  const RunningScope running(job);
  auto problem = [this](const Error& err) {
    mlog::Add(kModule, mlog::kError, "ZSLICE Problem", err);
    workers_.Wait();
    return std::pair<bool, int64_t>{false, 0};
  };

  if (auto err = open()) return problem(err);
  const Package& pkg = *pkg_;
  PackageOptions& options = options_;
  // The frames are the package's, and so are their heights: they travel
  // with the frames.
  const int64_t layers = std::max<int64_t>(pkg.LastLayer(), 0);
  o.DynamicThickness = std::move(options.DynamicThickness);
  if (!o.DynamicThickness.empty()) {
    if (auto herr = renderer::SaveDynamicThickness(o.DynamicThickness, o.OutputPath)) {
      return problem(herr);
    }
  }

  // The preview is a courtesy; the frames do not depend on it.
  if (auto [picture, perr] = pkg.ReadPreview(); picture) {
    if (auto werr = WriteFileAtomic(o.OutputPath + "/3d.png", *picture)) {
      mlog::Add(kModule, mlog::kWarning, "Cannot copy 3D preview", werr);
    }
  } else if (perr) {
    mlog::Add(kModule, mlog::kWarning, "Cannot copy 3D preview", perr);
  }

  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->PlateID = o.PlateID;
  o.Area->Resize(static_cast<size_t>(layers));
  o.Area->Folder = o.OutputPath;
  workers_.SetTotal(layers - pkg.FirstLayer() + 1);

  for (int64_t n = pkg.FirstLayer(); n <= pkg.LastLayer(); ++n) {
    if (job.IsKilled()) {
      workers_.Wait();
      return {false, n};
    }
    auto [bytes, rerr] = pkg.ReadLayer(n);
    if (rerr) return problem(rerr);
    auto [contours, derr] = layer::DecodeRecord(bytes);
    if (derr) {
      mlog::Add(kModule, mlog::kError, "ZSLICE Decode Problem",
                o.File + ": layer " + std::to_string(n) + ": " + derr.message());
      workers_.Wait();
      return {false, 0};
    }
    std::unique_ptr<layer::LayerDrawer> d = workers_.NewLayer(n);
    d->Areas = std::move(contours);
    workers_.Start(std::move(d));
  }
  workers_.Wait();
  return {true, o.LayerCount};
}

}  // namespace zorv::zslice
