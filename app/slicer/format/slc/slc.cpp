#include "slicer/format/slc/slc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mlog/log.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/contour/draw.h"
#include "slicer/format/slc/parse.h"
#include "slicer/renderer/layer/layer_drawer.h"

namespace zorv::slc {
namespace {

constexpr const char* kModule = "SLC";
// File reads go through a buffer of this size.
constexpr size_t kReadBuffer = 1 << 16;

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

// Layer heights closer to the job's thickness than this are taken as equal:
// heights stored as float32 drift by far less.
bool SameSpacing(float spacing_mm, double thickness_mm) {
  return std::fabs(static_cast<double>(spacing_mm) - thickness_mm) <=
         std::max(1e-4, thickness_mm * 0.01);
}

// A spacing as a person reads it: heights stored as float32 differ in their
// last bits.
double Rounded(float mm) { return std::round(static_cast<double>(mm) * 1e5) / 1e5; }

// Starts reading the input from its first byte.
void Rewind(format::JobState& job) {
  if (job.OFile != nullptr) {
    std::fseek(job.OFile, 0, SEEK_SET);
    job.R.ResetFile(job.OFile, kReadBuffer);
  } else {
    job.ResetFile();
  }
}

void ReportDrawn(const format::Options& o, int64_t layer, const contour::DrawReport& r) {
  if (r.Unusable > 0) {
    mlog::Add(kModule, mlog::kError,
              "Contours with coordinates that are not finite or too large were dropped", o.File,
              "layer", layer, "contours", r.Unusable);
  }
  if (r.Degenerate > 0) {
    mlog::Add(kModule, mlog::kWarning, "Contours with fewer than 3 points were skipped", o.File,
              "layer", layer, "contours", r.Degenerate);
  }
}

}  // namespace

tri::Tris* SLC::Parse(float /*zFrom*/, float /*zTo*/) {
  empty_ = tri::Tris();
  counted_ = measure();
  return *counted_ ? &empty_ : nullptr;
}

std::pair<bool, int64_t> SLC::SliceRender(const std::string& /*type*/) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  const contour::RunningScope running(job, kModule, mlog::kDebug, "SLC Converted");
  if (!counted_) counted_ = measure();
  if (!*counted_) return {false, o.LayerCount};
  if (auto err = format::CheckLayerCount(o)) {
    mlog::Add(kModule, mlog::kError, "SLC has too many layers", err);
    return {false, o.LayerCount};
  }
  if (auto err = job.OpenFile()) {
    mlog::Add(kModule, mlog::kError, "SLC File Problem", err);
    return {false, o.LayerCount};
  }
  const CloseOnExit closer(job);
  if (job.IsKilled()) return {false, o.LayerCount};

  e_.Place(/*yUp=*/true);
  contour::NewAreaStatistics(o, o.LayerCount);
  contour::WarnNoCrossLayer(o, kModule);
  workers_.SetTotal(std::max<int64_t>(o.LayerCount - std::max<int64_t>(o.StartLayer, 1) + 1, 0));
  return {draw(), o.LayerCount};
}

bool SLC::measure() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  // Input held in memory is kept for the drawing pass; closing would drop it.
  const bool inMemory = !o.Data.empty();
  if (auto err = job.OpenFile()) {
    mlog::Add(kModule, mlog::kError, "SLC File Problem", err);
    return false;
  }
  const bool ok = count();
  if (!inMemory) job.CloseFile();
  return ok;
}

// The counting pass over the open input: layers, extent and layer spacing.
bool SLC::count() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  if (job.OFile != nullptr) job.R.ResetFile(job.OFile, kReadBuffer);
  const Summary s = Scan(job.R);
  if (job.R.Error()) {
    mlog::Add(kModule, mlog::kError, "SLC File Problem", o.File, "cannot be read");
    return false;
  }
  switch (s.End) {
    case Status::kTooManyPoints:
      // The layers before it are still drawn; the drawing pass fails there.
      mlog::Add(kModule, mlog::kError, "SLC Layer has too many points, possible SLC format problem",
                o.File, "layer", s.Layers + 1, "byte", s.EndOffset, "vertices", s.RefusedVertices);
      break;
    case Status::kEndOfData:
      if (s.Header) {
        mlog::Add(kModule, mlog::kWarning,
                  "SLC file ends before its end marker; its complete layers are kept", o.File,
                  "layers", s.Layers, "byte", s.EndOffset);
      }
      break;
    case Status::kEnd:
    case Status::kLayer:
      break;
  }
  if (!s.Header) {
    mlog::Add(kModule, mlog::kError, "Invalid Size", o.File,
              "ends inside its header; it holds no contour");
    return false;
  }
  if (s.Vertices == 0) {
    mlog::Add(kModule, mlog::kError, "Invalid Size", o.File, "holds no contour");
    return false;
  }
  if (s.Box.Xmax < s.Box.Xmin) {
    mlog::Add(kModule, mlog::kError, "Invalid Size", o.File,
              "holds no contour with usable coordinates");
    return false;
  }
  if (s.End != Status::kTooManyPoints) o.LayerCount = s.Layers;

  const double thickness_mm = o.Thickness / 1000;
  if (s.HasSpacing &&
      (!SameSpacing(s.MinSpacing_mm, thickness_mm) || !SameSpacing(s.MaxSpacing_mm, thickness_mm))) {
    const double least = Rounded(s.MinSpacing_mm), most = Rounded(s.MaxSpacing_mm);
    if (least == most) {
      mlog::Add(kModule, mlog::kWarning,
                "SLC layer spacing differs from the layer thickness; one frame is made per SLC layer",
                o.File, "spacing mm", least, "thickness mm", thickness_mm);
    } else {
      mlog::Add(kModule, mlog::kWarning,
                "SLC layer spacing differs from the layer thickness; one frame is made per SLC layer",
                o.File, "spacing mm from", least, "to", most, "thickness mm", thickness_mm);
    }
  }

  o.Boundary = std::make_shared<boundary::Boundaries>(s.Box);
  return true;
}

// The drawing pass: one drawer per layer record, rendered on a worker.
bool SLC::draw() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  Rewind(job);
  Parser p(job.R);
  if (!p.SkipHeader()) return false;
  contour::Layer l;
  // Each layer cures the slab from the layer below to its own height; the
  // first one takes the spacing to the second.
  int64_t previous = 0;
  float previousZ_mm = 0;
  for (;;) {
    if (job.IsKilled()) return false;
    switch (p.Next(l)) {
      case Status::kEnd:
      case Status::kEndOfData:
        // A record cut short by the end of the data is dropped; the complete
        // ones before it have been drawn.
        return !job.R.Error();
      case Status::kTooManyPoints:
        mlog::Add(kModule, mlog::kError, "SLC Layer has too many points", o.File, "layer",
                  l.Number, "byte", p.RecordOffset(), "vertices", p.RefusedVertices());
        return false;
      case Status::kLayer:
        break;
    }
    const int64_t i = l.Number;
    if (o.Area && previous > 0) {
      const double h = static_cast<double>(l.Z_mm) - static_cast<double>(previousZ_mm);
      if (h > 0) {
        o.Area->SetHeight(i, h);
        if (previous == 1) o.Area->SetHeight(1, h);
      }
    }
    previous = i;
    previousZ_mm = l.Z_mm;
    if (i < o.StartLayer) {
      mlog::Add(kModule, mlog::kNotice, "Skipping Layer", i);
      continue;
    }
    mlog::Add(kModule, mlog::kNotice, "Extracting Layer", i, "- Z Level", l.Z_mm, "- Boundries",
              p.Boundaries());
    std::unique_ptr<layer::LayerDrawer> d = workers_.NewLayer(i);
    const contour::DrawReport r = contour::DrawLayer(l, *d, contour::YAxis::kUp, contour::Fill::kByWinding);
    ReportDrawn(o, i, r);
    if (r.Unusable > 0) job.AddFaulty(i);
    workers_.Start(std::move(d));
  }
}

}  // namespace zorv::slc
