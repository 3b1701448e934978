/*
 * Turns the printer and profile records into print settings, and estimates print time and resin
 * cost from them. PrintSettingsFrom checks everything before it fills anything: each value that is
 * given must be a finite number of 0 or more, a lift needs both of its speeds above 0, and the
 * bottom settings need an exposure. Only keys the records contain are used. EstimatePrint reads
 * only those settings, and AddEstimate writes its result into a job summary. A part that cannot be
 * worked out stays at -1.
 */
#include "zorvslicer/print_estimate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zorv::zorvslicer {
namespace {

Error Refuse(const std::string& file, const char* key, const std::string& why) {
  return Error(file + ": \"" + key + "\" " + why);
}

}  // namespace

Error PrintSettingsFrom(const records::Records& r, const CliOptions& cli, PrintSettings& out) {
  // The settings are reset first, so on any refusal out holds the defaults, which EstimatePrint
  // treats as untimed and unpriced.
  out = PrintSettings{};
  const auto& conf = r.Printer;
  const auto& prof = r.Profile;
  struct Value {
    bool profile;
    const char* key;
    double v;
  };
  // A key is checked only when its record has it, so a default value for an absent key is never
  // refused. NaN and negative values both fail the test below.
  const Value values[] = {
      {false, "LiftHeight", conf.LiftHeight},
      {false, "LiftSpeed", conf.LiftSpeed},
      {false, "RetractSpeed", conf.RetractSpeed},
      {false, "LightOffDelay", conf.LightOffDelay},
      {true, "ExposureTime", prof.ExposureTime},
      {true, "BottomExposureTime", prof.BottomExposureTime},
      {true, "BottomLayers", double(prof.BottomLayers)},
      {true, "ResinPricePerLiter", prof.ResinPricePerLiter},
  };
  for (const Value& v : values) {
    const bool has = v.profile ? r.HasProfile(v.key) : r.HasPrinter(v.key);
    if (has && !(std::isfinite(v.v) && v.v >= 0)) {
      return Refuse(v.profile ? cli.Profile : cli.Printer, v.key, "must be a number of 0 or more");
    }
  }
  // A lift height of 0 means no lift. Only a positive height that was given requires both speeds.
  const bool lift = r.HasPrinter("LiftHeight") && conf.LiftHeight > 0;
  for (const char* key : {"LiftSpeed", "RetractSpeed"}) {
    // The two keys are told apart by their first letter: 'L' is LiftSpeed, anything else is
    // RetractSpeed.
    const double speed = key[0] == 'L' ? conf.LiftSpeed : conf.RetractSpeed;
    if (lift && !r.HasPrinter(key)) {
      return Refuse(cli.Printer, "LiftHeight", std::string("needs \"") + key + "\" to time the lift");
    }
    // A speed of 0 would divide by zero in EstimatePrint.
    if (lift && !(speed > 0)) return Refuse(cli.Printer, key, "must be above 0 to lift the plate");
  }
  if (!r.HasProfile("ExposureTime") &&
      (r.HasProfile("BottomExposureTime") || r.HasProfile("BottomLayers"))) {
    // When both bottom keys are given, BottomLayers is the one named in the error.
    return Refuse(cli.Profile, r.HasProfile("BottomLayers") ? "BottomLayers" : "BottomExposureTime",
                  "needs \"ExposureTime\" for the layers above the bottom");
  }

  out.Timed = r.HasProfile("ExposureTime");
  out.Exposure_s = prof.ExposureTime;
  // Without its own time the bottom is lit as long as every other layer.
  out.BottomExposure_s = r.HasProfile("BottomExposureTime") ? prof.BottomExposureTime : prof.ExposureTime;
  out.BottomLayers = r.HasProfile("BottomLayers") ? prof.BottomLayers : 0;
  // Without a lift the three lift fields stay 0, and EstimatePrint adds no travel time.
  if (lift) {
    out.LiftHeight_mm = conf.LiftHeight;
    out.LiftSpeed_mm_min = conf.LiftSpeed;
    out.RetractSpeed_mm_min = conf.RetractSpeed;
  }
  out.LightOffDelay_s = r.HasPrinter("LightOffDelay") ? conf.LightOffDelay : 0;
  out.Priced = r.HasProfile("ResinPricePerLiter");
  out.PricePerLiter = prof.ResinPricePerLiter;
  return {};
}

PrintEstimate EstimatePrint(const PrintSettings& s, int64_t layers, double volume_ml) {
  PrintEstimate e;
  // With no ExposureTime, or with no layers, Seconds stays at -1.
  if (s.Timed && layers > 0) {
    double between_s = s.LightOffDelay_s;
    if (s.LiftHeight_mm > 0) {
      // Example: a 6 mm lift at 60 mm/min plus a retract at 180 mm/min adds 6 + 2 = 8 s to each
      // layer, on top of the light-off delay.
      between_s += 60 * s.LiftHeight_mm / s.LiftSpeed_mm_min + 60 * s.LiftHeight_mm / s.RetractSpeed_mm_min;
    }
    // min stops a BottomLayers larger than the job from counting layers that do not exist.
    // Example: 100 layers with 8 bottom layers at 30 s and the rest at 2 s gives 240 + 184 s, plus
    // 100 times between_s.
    const int64_t bottom = std::min(s.BottomLayers, layers);
    e.Seconds = double(bottom) * s.BottomExposure_s + double(layers - bottom) * s.Exposure_s +
                double(layers) * between_s;
  }
  // Dividing by 1000 turns ml into liters. Example: 12.35 ml at 40 per liter costs 0.494.
  if (s.Priced) e.ResinCost = volume_ml / 1000 * s.PricePerLiter;
  return e;
}

void AddEstimate(JobSummary& summary, const PrintSettings& s) {
  const PrintEstimate e = EstimatePrint(s, summary.Layers, summary.VolumeMl);
  summary.PrintSeconds = e.Seconds;
  summary.ResinCost = e.ResinCost;
}

}  // namespace zorv::zorvslicer
