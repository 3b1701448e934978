/*
 * Drives the SVG reader's two passes over the job's input. Parse and SliceRender both reach the
 * bounds pass through measure, and its outcome is cached in counted_. Info streams the document
 * through ParseLayers, widens a fresh Boundary with each layer and sets LayerCount. SliceRender
 * then checks that count, opens the input, places the model and runs draw. draw streams the
 * document a second time and gives each layer from StartLayer on its own drawer, started on
 * workers_. InputSource rewinds the input before each pass.
 */
#include "slicer/format/svg/svg.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "mlog/log.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/contour/draw.h"
#include "slicer/format/svg/parse.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::svg {
namespace {

constexpr const char* kModule = "SVG";

// Closes the job's input on every way out.
class CloseOnExit {
 public:
  explicit CloseOnExit(format::JobState& job) : job_(job) {}
  ~CloseOnExit() { job_.CloseFile(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  format::JobState& job_;
};

// The job's input, from its first byte.
Source InputSource(format::JobState& job) {
  // A held-open file was left at its end by the previous pass, so it is rewound and the reader
  // reattached to it.
  if (job.OFile != nullptr) {
    std::fseek(job.OFile, 0, SEEK_SET);
    job.R.ResetFile(job.OFile);
  } else {
    job.ResetFile();
  }
  // The lambda keeps a reference to job. A read error reaches the parser only as the end of the
  // data.
  return [&job](std::span<char> dst) {
    return job.R.Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(dst.data()), dst.size()));
  };
}

// A parse that failed, or a read error under it: logged with the file.
bool Failed(const format::JobState& job, const ParseResult& r) {
  const format::Options& o = job.Record;
  // A read error is reported first, because a short read makes the XML look cut off. Otherwise the
  // malformed-XML message would hide the real cause.
  if (job.R.Error()) {
    mlog::Add(kModule, mlog::kError, "SVG File Problem", o.File, "cannot be read");
    return true;
  }
  if (r.Err) {
    mlog::Add(kModule, mlog::kError, "SVG Problem", o.File, r.Err);
    return true;
  }
  return false;
}

}  // namespace

tri::Tris* SVG::Parse(float /*zFrom*/, float /*zTo*/) {
  empty_ = tri::Tris();
  // Parse always reruns the bounds pass and replaces counted_. SliceRender runs it only when
  // nothing is cached.
  counted_ = measure();
  return *counted_ ? &empty_ : nullptr;
}

std::pair<bool, int64_t> SVG::SliceRender(const std::string& /*type*/) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  const contour::RunningScope running(job, kModule, mlog::kNotice, "SVG Converted");
  if (!counted_) counted_ = measure();
  if (!*counted_) return {false, o.LayerCount};
  if (auto err = format::CheckLayerCount(o)) {
    mlog::Add(kModule, mlog::kError, "SVG has too many layers", err);
    return {false, o.LayerCount};
  }
  if (auto err = job.OpenFile()) {
    mlog::Add(kModule, mlog::kError, "SVG File Problem", err);
    return {false, o.LayerCount};
  }
  // The closer is created only after OpenFile succeeds. Every return from here on, including the
  // kill check, closes the input.
  const CloseOnExit closer(job);
  if (job.IsKilled()) return {false, o.LayerCount};

  e_.Place(/*yUp=*/false);
  contour::NewAreaStatistics(o, o.LayerCount);
  contour::WarnNoCrossLayer(o, kModule);
  // This counts the layers from StartLayer (at least 1) up to LayerCount. With 10 layers,
  // StartLayer 4 gives 7 and StartLayer 0 gives 10. StartLayer 12 gives -1, which is clamped to 0.
  workers_.SetTotal(std::max<int64_t>(o.LayerCount - std::max<int64_t>(o.StartLayer, 1) + 1, 0));
  return {draw(), o.LayerCount};
}

bool SVG::measure() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  // Input held in memory is kept for the drawing pass; closing would drop it.
  const bool inMemory = !o.Data.empty();
  if (auto err = job.OpenFile()) {
    mlog::Add(kModule, mlog::kError, "SVG Problem", err);
    return false;
  }
  const bool ok = Info();
  // Only a file is closed; the in-memory data stays for draw.
  if (!inMemory) job.CloseFile();
  return ok;
}

bool SVG::Info() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  auto box = std::make_shared<boundary::Boundaries>();
  o.Boundary = box;
  // The sink returns false only when the job is killed, so Stopped below means killed.
  const ParseResult r = ParseLayers(InputSource(job), [&](const contour::Layer& l) {
    contour::Widen(*box, l);
    return !job.IsKilled();
  });
  if (Failed(job, r)) return false;
  if (r.Stopped) return false;
  if (r.Layers == 0) {
    mlog::Add(kModule, mlog::kError, "SVG Problem", o.File, "holds no layer and no polygon");
    return false;
  }
  // A box that still has Xmax below Xmin was widened by no usable point, so the document has
  // layers but nothing to draw.
  if (box->Xmax < box->Xmin) {
    mlog::Add(kModule, mlog::kError, "SVG Problem", o.File,
              "holds no polygon with usable points");
    return false;
  }
  // Both passes read the same bytes, so draw numbers its layers from 1 up to this count.
  o.LayerCount = r.Layers;
  return true;
}

// The drawing pass: each layer's polygons into a drawer of its own, rendered
// on a worker.
bool SVG::draw() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  const ParseResult r = ParseLayers(InputSource(job), [&](const contour::Layer& l) {
    if (job.IsKilled()) return false;
    const int64_t i = l.Number;
    // Layers before StartLayer are still parsed, because a layer's number is its position in the
    // stream.
    if (i < o.StartLayer) {
      mlog::Add(kModule, mlog::kNotice, "Skipping Layer", i);
      return true;
    }
    mlog::Add(kModule, mlog::kNotice, "Extracting Layer", i);
    std::unique_ptr<layer::LayerDrawer> d = workers_.NewLayer(i);
    const contour::DrawReport rep =
        contour::DrawLayer(l, *d, contour::YAxis::kDown, contour::Fill::kAsGiven);
    // A faulty layer is still rendered with the contours that remained, and its number is recorded
    // on the job.
    if (rep.Unusable > 0 || l.Broken > 0) {
      mlog::Add(kModule, mlog::kError,
                "Polygons whose points are not numbers, not finite or too large were dropped",
                o.File, "layer", i, "from line", l.Offset, "polygons", rep.Unusable + l.Broken);
      job.AddFaulty(i);
    }
    if (rep.Degenerate > 0) {
      mlog::Add(kModule, mlog::kWarning, "Polygons with fewer than 3 points were skipped", o.File,
                "layer", i, "from line", l.Offset, "polygons", rep.Degenerate);
    }
    workers_.Start(std::move(d));
    return true;
  });
  if (Failed(job, r)) return false;
  return !r.Stopped;
}

}  // namespace zorv::svg
