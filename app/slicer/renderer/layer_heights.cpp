/*
 * Checks, builds and saves a job's variable layer heights. DynamicThickness holds the tops of the
 * layers, counted from BaseOf. ProcessMultiThickness fills it from the multi-thickness text and
 * sets AdaptSlicing to 0, so a later AdaptiveSlicing call returns at once. AdaptiveSlicing instead
 * rates the loaded triangles and fills it. saveLayerHeights writes the final list beside the
 * frames. The validators run the same checks early: the first needs only the record, the second
 * needs the model bounds.
 */
#include "slicer/renderer/layer_heights.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "mlog/log.h"
#include "setting/json_file.h"
#include "slicer/format/options_json.h"
#include "slicer/renderer/adaptive.h"
#include "slicer/renderer/engine.h"
#include "slicer/renderer/multi_thickness.h"
#include "slicer/slice/tris.h"

namespace zorv::renderer {
namespace {

// An empty box has its minima above its maxima: no model to lay out.
bool HasModel(const format::Options& o) {
  return o.Boundary && o.Boundary->Zmax >= o.Boundary->Zmin;
}

// Heights count from here, as the cuts do.
float BaseOf(const format::Options& o) { return o.SliceFromZero ? 0.0f : o.Boundary->Zmin; }

// Support layers count toward the job's layer total, so they share the schedule's limit.
Error CheckSupportLayers(const format::Options& o) {
  if (o.SupportLayerNumber > kMaxScheduledLayers) {
    return Error("SupportLayerNumber " + std::to_string(o.SupportLayerNumber) +
                 " is more than the " + std::to_string(kMaxScheduledLayers) +
                 " layers a job may have");
  }
  return Error();
}

// Rounds half away from zero at the third decimal, e.g. 12.34567 becomes 12.346.
double RoundThousandth(double v) { return std::round(v * 1000) / 1000; }

}  // namespace

Error ValidateLayerHeights(const format::Options& o) {
  // With adaptive slicing off, no field checked here is used, so it is not checked.
  if (o.AdaptSlicing == 0) return Error();
  if (auto err = adaptiveLimits(o.AdaptSlicingMin, o.AdaptSlicingMax).second) return err;
  return CheckSupportLayers(o);
}

Error ValidateLayerHeightsForModel(const format::Options& o) {
  if (auto err = ValidateLayerHeights(o)) return err;
  // With no bounds there are no heights to check, so only the record checks above apply.
  if (!HasModel(o)) return Error();
  const float base = BaseOf(o), zmax = o.Boundary->Zmax;
  if (!o.MultiThickness.empty()) {
    auto [tops, err] = MultiThicknessHeights(ReadMultiThickness(o.MultiThickness), base, zmax,
                                             kMaxScheduledLayers);
    if (err) return err;
    // A schedule from the text switches adaptive slicing off.
    if (!tops.empty()) return Error();
  }
  // Reached when there is no text, or when its text yields no layer in the model's range, and the
  // engine would then fall back to adaptive slicing.
  if (o.AdaptSlicing == 0) return Error();
  const AdaptiveLimits l = adaptiveLimits(o.AdaptSlicingMin, o.AdaptSlicingMax).first;
  // The thinnest adaptive layer must give a grid between base and zmax that stays within the layer
  // limit.
  return adaptiveGrid(l.Min_um, base, zmax, kMaxScheduledLayers);
}

LayerThicknessRange LayerThicknessRangeOf(const format::Options& o) {
  // With no list the layers are uniform, so the smallest and largest are both Thickness.
  if (o.DynamicThickness.empty()) {
    const double t = RoundThousandth(o.Thickness);
    return {t, t};
  }
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  // The first step is measured from zero, not from BaseOf.
  float below = 0;
  for (float top : o.DynamicThickness) {
    // Tops are in millimetres and steps in micrometres, e.g. tops {0.05, 0.1, 0.2} give steps 50,
    // 50 and 100, so the range is {50, 100}.
    const double step = (static_cast<double>(top) - below) * 1000;
    lo = std::min(lo, step);
    hi = std::max(hi, step);
    below = top;
  }
  return {RoundThousandth(lo), RoundThousandth(hi)};
}

Error SaveDynamicThickness(const std::vector<float>& heights, const std::string& folder) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (float h : heights) list.push_back(format::Float32JSON(h));
  nlohmann::ordered_json j;
  j["DynamicThickness"] = std::move(list);
  return setting::SaveJSON(folder + "/" + kDynamicThicknessFile, j);
}

Error Engine::ProcessMultiThickness() {
  format::Options& o = Mesh.Options;
  if (o.MultiThickness.empty()) return Error();
  const MultiThicknessText text = ReadMultiThickness(o.MultiThickness);
  for (const std::string& w : text.Warnings) mlog::Add(FileType, mlog::kWarning, w);
  if (!HasModel(o)) return Error();
  const float base = BaseOf(o), zmax = o.Boundary->Zmax;
  auto [tops, err] = MultiThicknessHeights(text, base, zmax, kMaxScheduledLayers);
  if (err) return err;
  if (tops.empty()) {
    mlog::Add(FileType, mlog::kWarning, "MultiThickness gives no layer between", base, "and",
              zmax, "mm; its text is not used");
    return Error();
  }
  // The text replaces any list the job came with.
  o.DynamicThickness = std::move(tops);
  o.AdaptSlicing = 0;
  mlog::Add(FileType, mlog::kNotice, "Multi-thickness layers", o.DynamicThickness.size());
  return Error();
}

Error Engine::AdaptiveSlicing() {
  format::Options& o = Mesh.Options;
  if (o.AdaptSlicing == 0) return Error();
  // Any earlier list is dropped before the early returns below, so a job that stops there keeps
  // uniform layers.
  o.DynamicThickness.clear();
  mlog::Add(FileType, mlog::kNotice, "Adaptive slicing started");

  auto [limits, err] = adaptiveLimits(o.AdaptSlicingMin, o.AdaptSlicingMax);
  if (err) return err;
  for (const std::string& note : limits.Notes) mlog::Add(FileType, mlog::kWarning, note);
  // The corrected limits are written back, so later reads of the record see the values that were
  // actually used.
  o.AdaptSlicingMin = limits.Min_um;
  o.AdaptSlicingMax = limits.Max_um;
  if (auto serr = CheckSupportLayers(o)) return serr;
  if (!HasModel(o)) {
    mlog::Add(FileType, mlog::kNotice, "Thickness is not enough for adaptive slicing");
    return Error();
  }
  // Without triangles AdaptiveHeights has nothing to rate.
  if (Mesh.Tris.Len() == 0) {
    // A job loaded band by band has no whole model to rate.
    mlog::Add(FileType, mlog::kWarning,
              "Adaptive slicing needs the whole model loaded; the job keeps uniform layers");
    return Error();
  }
  const float base = BaseOf(o), zmax = o.Boundary->Zmax;
  if (auto gerr = adaptiveGrid(limits.Min_um, base, zmax, kMaxScheduledLayers)) return gerr;

  AdaptiveSchedule s = AdaptiveHeights(slice::Tris(Mesh.Tris), base, zmax, limits.Min_um,
                                       limits.Max_um, o.SupportLayerNumber, o.SupportDepth);
  // An empty schedule leaves DynamicThickness cleared, so the layers stay uniform.
  if (s.Heights.empty()) {
    mlog::Add(FileType, mlog::kNotice, "Thickness is not enough for adaptive slicing");
    return Error();
  }
  o.DynamicThickness = std::move(s.Heights);
  mlog::Add(FileType, mlog::kNotice, "Adaptive slicing statistics:", s.Adaptive, "+",
            s.Cumulative, "+", s.Basic, " ", s.Target, "/", o.DynamicThickness.size());
  return Error();
}

Error Engine::saveLayerHeights() {
  const format::Options& o = Mesh.Options;
  // The copy beside the frames travels in the archive: frames whose heights
  // are lost would be exposed at the wrong thickness, so it must be there.
  if (auto err = SaveDynamicThickness(o.DynamicThickness, o.OutputPath)) return err;
  namespace fs = std::filesystem;
  // Normalised paths stop the same file being written twice when both names point to one folder,
  // e.g. "out/./jobs" and "out/jobs".
  if (!o.AdaptExport.empty() &&
      fs::path(o.AdaptExport).lexically_normal() != fs::path(o.OutputPath).lexically_normal()) {
    // The extra copy is for whoever asked for it; its failure is logged only.
    (void)SaveDynamicThickness(o.DynamicThickness, o.AdaptExport);
  }
  return Error();
}

}  // namespace zorv::renderer
