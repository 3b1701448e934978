#include "compress/storage.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/options_json.h"
#include "slicer/format/slc/slc.h"
#include "slicer/format/stl/stl.h"
#include "slicer/format/svg/svg.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/format/zslice/zslice.h"
#include "slicer/hooks.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/infill/infill.h"
#include "threed/preview/timeout.h"

namespace zorv::slicer {

// The one place that binds the job to the packages that implement its
// parts. Each reader package adds its entry here, with the render engine.
JobHooks DefaultHooks() {
  JobHooks h;
  h.NewEngine = [](format::JobState& job) -> std::pair<std::shared_ptr<renderer::Engine>, Error> {
    auto [engine, err] = renderer::Engine::New(job);
    return {std::move(engine), std::move(err)};
  };
  h.Readers = {
      {"stl",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<stl::STL>(*e);
       }},
      {"obj",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<obj::OBJ>(*e);
       }},
      {"3mf",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<threemf::THREEMF>(*e);
       }},
      {"slc",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<slc::SLC>(*e);
       }},
      {"svg",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<svg::SVG>(*e);
       }},
      {"zslice",
       [](format::JobState&, renderer::Engine* e) -> std::unique_ptr<format::slicerInterface> {
         if (e == nullptr) return nullptr;
         return std::make_unique<zslice::ZSLICE>(*e);
       }},
  };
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
  h.BarrelTable = [](const BarrelRequest& b) {
    return distortion::Table::Calc(b.PWidth, b.PHeight, b.BarrelX, b.BarrelY, b.BarrelFactor);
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
