#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "slicer/format/options.h"

namespace zorv::zorvslicer {

// "layer 120/500, 41.7 layers/s, 9 s left": how far the layer loop is after
// `seconds` of rendering. Rate and time left are left out until a layer is
// done.
std::string ProgressText(int64_t done, int64_t total, double seconds);

// What the summary line of a finished job says.
struct JobSummary {
  int64_t Layers = 0;
  int64_t Faulty = 0;                      // distinct faulty layers
  double VolumeMl = 0;                     // cured resin, from the solid areas
  double MinThickness_um = 0, MaxThickness_um = 0;  // set for variable heights
  std::vector<int64_t> Overhangs;          // layers that start an overhang
  double Seconds = 0;
  bool Measured = false;                   // the model's box is known
  double SizeMM[3] = {0, 0, 0};            // its width, depth and height as sliced
  // The printer's time for the layers and the price of the cured resin,
  // when the records tell them; negative otherwise.
  double PrintSeconds = -1;
  double ResinCost = -1;
};

// The facts of a finished job: resin volume from each layer's solid area
// and height, the layer thickness range when heights vary, the overhangs.
JobSummary SummaryOf(const format::Options& o, double seconds);

// "500 layers, 2 faulty, 12.35 ml, 48.0 × 30.2 × 12.5 mm, 3 layers with
// overhangs: 51, 52, 60, 12.4 s"; with variable heights "312 layers of
// 25-100 µm, ..."; with a print estimate "..., print 2 h 05 min, resin cost
// 1.85, 12.4 s".
std::string SummaryText(const JobSummary& s);

// "2 h 05 min", "12 min 30 s", "45 s": a print time.
std::string DurationText(double seconds);

// A progress line kept at the bottom of a terminal while layers are
// rendered. Log records printed meanwhile are written above it (the line is
// cleared, the record printed, the line drawn again), so the two never share
// a line. Does nothing when disabled. Safe to call from any thread.
class ProgressLine {
 public:
  // Enabled when the stream is a terminal.
  explicit ProgressLine(std::FILE* out);
  ProgressLine(std::FILE* out, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Enabled() const { return enabled_; }
  // Takes over the printing of log records (see above).
  void AttachToLog();
  // A layer has been rendered; redraws at most ten times a second, and at
  // the last layer.
  void Update(int64_t done, int64_t total);
  // Ends the line and gives the log back.
  void Finish();

 private:
  void logLine(std::string_view record);
  void drawLocked();

  std::FILE* out_;
  bool enabled_;
  bool attached_ = false;
  bool drawn_ = false;
  std::mutex mu_;
  std::string text_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace zorv::zorvslicer
