#include "compress/storage.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/options_json.h"
#include "slicer/format/slc/slc.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/svg/svg.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/format/zslice/zslice.h"
#include "slicer/hooks.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/infill/infill.h"
#include "threed/preview/timeout.h"

namespace zorv::slicer {

std::unique_ptr<format::slicerInterface> NewReader(const std::string& type, format::JobState&,
                                                   renderer::Engine& e) {
  if (type == "stl") return std::make_unique<stl::STL>(e);
  if (type == "obj") return std::make_unique<obj::OBJ>(e);
  if (type == "3mf") return std::make_unique<threemf::THREEMF>(e);
  if (type == "slc") return std::make_unique<slc::SLC>(e);
  if (type == "svg") return std::make_unique<svg::SVG>(e);
  if (type == "zslice") return std::make_unique<zslice::ZSLICE>(e);
  return nullptr;
}

// The one place that binds the job to the packages that implement its
// side parts.
JobHooks DefaultHooks() {
  JobHooks h;
  h.Reader = NewReader;
  // RenderWithTimeout returns only once the render has stopped reading the
  // store and writing into the frame folder, timed out or not.
  h.RenderPreview = [](const PreviewRequest& r) {
    preview::Request q;
    q.Store = r.Store;
    q.Bounds = r.Boundary;
    q.Path = r.Path;
    q.Color = r.Color;
    q.Position = r.Position == 1 ? preview::Position::kMiddle : preview::Position::kAbove;
    q.NetworkSave = r.NetworkSave;
    return preview::RenderWithTimeout(r.Timeout, q, preview::kGrace, r.Stop);
  };
  h.Hatch = infill::Process;
  // The sliced package of an export job, opened by the engine (DFile).
  h.AddPackageFile = [](format::JobState& job, const std::string& path, const std::string& name) {
    if (job.DFile == nullptr) return Error("no sliced package is open");
    return job.DFile->AddFile(name, path);
  };
  h.AddOptionsJSON = [](format::JobState& job) {
    if (job.DFile == nullptr) return Error("no sliced package is open");
    job.StampRecord();
    return job.DFile->AddStringFile("options.json", format::EncodeOptionsJSON(job.Record));
  };
  h.ClosePackage = [](format::JobState& job) {
    if (job.DFile == nullptr) return Error("no sliced package is open");
    return job.DFile->Close();
  };
  return h;
}

}  // namespace zorv::slicer
