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
  h.Hatch = [](const HatchingRequest& r) {
    if (r.Control == nullptr) return;
    infill::Settings s;
    s.folder = r.Folder;
    s.width_px = r.PWidth;
    s.height_px = r.PHeight;
    s.type = r.Hatching;
    s.outer_wall_px = r.OuterWall;
    s.line_width_px = r.Wall;
    s.gap_px = r.Gap;
    s.top_cap = r.TopCap;
    s.bottom_cap = r.BottomCap;
    s.start_layer = r.StartLayer;
    s.fill = r.FillColor;
    s.blank = r.BlankColor;
    if (r.Mask != nullptr) s.mask = *r.Mask;
    s.lens = r.Lens;
    infill::Process(s, *r.Control, infill::JobLink{r.Stopped, r.Failed, r.Cured});
  };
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
