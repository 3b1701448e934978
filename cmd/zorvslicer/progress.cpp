/*
 * Formats a job's progress and summary text, and keeps a live progress line on a terminal.
 * ProgressLine's updates, the log records it prints and Finish all share one mutex and the drawn_
 * flag. A log record clears the line, prints itself with a timestamp, then redraws the line, so
 * output never interleaves. AttachToLog reroutes the log, and Finish, which the destructor also
 * runs, hands it back. SummaryOf gathers counts, volume and size from a finished job's options,
 * and SummaryText and DurationText put them into words.
 */
#include "zorvslicer/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "mlog/log.h"
#include "slicer/renderer/layer_heights.h"

namespace zorv::zorvslicer {
namespace {

// The shortest gap between two redraws. The last layer is drawn regardless of this gap.
constexpr auto kRedraw = std::chrono::milliseconds(100);
// Carriage return and "erase to end of line".
constexpr const char* kClear = "\r\033[K";

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// "2006/01/02 15:04:05 ", as the log puts it in front of a printed record.
std::string Stamp() {
  // localtime_r is used because log records may arrive from any thread.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

}  // namespace

std::string ProgressText(int64_t done, int64_t total, double seconds) {
  std::string s = "layer " + std::to_string(done) + "/" + std::to_string(total);
  // With no layer done or no time passed, the rate would be zero or a division by zero, so only
  // the count is shown.
  if (done <= 0 || seconds <= 0) return s;
  const double rate = static_cast<double>(done) / seconds;
  s += ", " + Fixed(rate, 1) + " layers/s";
  // Example: 100 of 400 layers in 4 s is 25 layers/s, so 300 / 25 = 12 s are left. The max keeps a
  // done count past total from giving a negative time.
  const double left = static_cast<double>(std::max<int64_t>(total - done, 0)) / rate;
  s += ", " + Fixed(std::ceil(left), 0) + " s left";
  return s;
}

JobSummary SummaryOf(const format::Options& o, double seconds) {
  JobSummary s;
  s.Layers = o.LayerCount;
  // The list is copied because o is const. Sorting and unique count each faulty layer once.
  std::vector<int64_t> faulty = o.FaultyLayers;
  std::sort(faulty.begin(), faulty.end());
  s.Faulty = std::unique(faulty.begin(), faulty.end()) - faulty.begin();
  s.Overhangs = o.OverhangLayers;
  std::sort(s.Overhangs.begin(), s.Overhangs.end());
  s.Overhangs.erase(std::unique(s.Overhangs.begin(), s.Overhangs.end()), s.Overhangs.end());
  s.Seconds = seconds;
  // Only variable heights set a range. Uniform jobs leave both at 0, which SummaryText reads as no
  // range.
  if (!o.DynamicThickness.empty()) {
    const renderer::LayerThicknessRange range = renderer::LayerThicknessRangeOf(o);
    s.MinThickness_um = range.Min_um;
    s.MaxThickness_um = range.Max_um;
  }
  // Each layer cures what its final frame lights (or, with no frame, what
  // its contours enclose) to its own height: the height its input gives, the
  // slab between the previous height and its own, or the uniform thickness.
  double mm3 = 0;
  if (o.Area) {
    const auto& cured = o.Area->Cured_mm2;
    const auto& given = o.Area->Height_mm;
    for (size_t i = 0; i < cured.size(); ++i) {
      if (cured[i] <= 0) continue;
      // Thickness is divided by 1000 to give the height in mm. The order of preference is the
      // layer's given height, then its dynamic slab, then this uniform thickness.
      double height_mm = o.Thickness / 1000;
      if (i < given.size() && given[i] > 0) {
        height_mm = given[i];
      } else if (!o.DynamicThickness.empty()) {
        // Past the end of the dynamic heights no height is known, so the loop stops and later
        // layers add nothing.
        if (i >= o.DynamicThickness.size()) break;
        // Dynamic heights are cumulative. Example: 0.05 then 0.15 gives the second layer a 0.10 mm
        // slab, and the first layer measures from 0.
        height_mm = o.DynamicThickness[i] - (i > 0 ? o.DynamicThickness[i - 1] : 0.0f);
      }
      mm3 += cured[i] * height_mm;
    }
  }
  // There are 1000 mm³ in a ml.
  s.VolumeMl = mm3 / 1000;
  // The model's size after its placement: the box it was sliced in.
  if (const auto& b = o.Boundary; b && b->Xmax >= b->Xmin && b->Ymax >= b->Ymin && b->Zmax >= b->Zmin) {
    s.Measured = true;
    s.SizeMM[0] = double(b->Xmax) - b->Xmin;
    s.SizeMM[1] = double(b->Ymax) - b->Ymin;
    s.SizeMM[2] = double(b->Zmax) - b->Zmin;
  }
  return s;
}

std::string SummaryText(const JobSummary& s) {
  std::string t = std::to_string(s.Layers) + " layers";
  if (s.MaxThickness_um > 0) {
    // Whole micrometres print without decimals: 25 becomes "25" and 12.5 becomes "12.5".
    auto um = [](double v) { return Fixed(v, v == std::round(v) ? 0 : 1); };
    t += " of ";
    t += um(s.MinThickness_um);
    // When min and max are equal, a single value is printed.
    if (s.MaxThickness_um != s.MinThickness_um) {
      t += '-';
      t += um(s.MaxThickness_um);
    }
    t += " \u00b5m";
  }
  t += ", " + std::to_string(s.Faulty) + " faulty";
  t += ", " + Fixed(s.VolumeMl, 2) + " ml";
  if (s.Measured) {
    t += ", " + Fixed(s.SizeMM[0], 1) + " \u00d7 " + Fixed(s.SizeMM[1], 1) + " \u00d7 " +
         Fixed(s.SizeMM[2], 1) + " mm";
  }
  if (!s.Overhangs.empty()) {
    t += ", " + std::to_string(s.Overhangs.size()) +
         (s.Overhangs.size() == 1 ? " layer with overhangs: " : " layers with overhangs: ");
    // The first few say where to look; the report lists them all.
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < s.Overhangs.size() && i < kShown; ++i) {
      if (i) t += ", ";
      t += std::to_string(s.Overhangs[i]);
    }
    if (s.Overhangs.size() > kShown) t += ", ...";
  }
  // A negative value means the records gave no estimate, so the part is left out.
  if (s.PrintSeconds >= 0) t += ", print " + DurationText(s.PrintSeconds);
  if (s.ResinCost >= 0) t += ", resin cost " + Fixed(s.ResinCost, 2);
  return t + ", " + Fixed(s.Seconds, 1) + " s";
}

std::string DurationText(double seconds) {
  // Negative times become 0, and rounding comes first. So 59.6 s reads "1 min 00 s", not "59 s".
  const double whole = std::round(std::max(seconds, 0.0));
  if (whole < 60) return Fixed(whole, 0) + " s";
  const int64_t s = static_cast<int64_t>(whole);
  char buf[64];
  if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lld min %02lld s", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  } else {
    // Minutes are enough once a print takes hours.
    const int64_t m = (s + 30) / 60;
    std::snprintf(buf, sizeof buf, "%lld h %02lld min", static_cast<long long>(m / 60),
                  static_cast<long long>(m % 60));
  }
  return buf;
}

// Enabled only when isatty returns exactly 1.
ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, ::isatty(::fileno(out)) == 1) {}

ProgressLine::ProgressLine(std::FILE* out, bool enabled)
    : out_(out), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_(start_) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::AttachToLog() {
  // attached_ makes this happen once, and a disabled line leaves the log's own printing untouched.
  if (!enabled_ || attached_) return;
  attached_ = true;
  // The sink captures this, so Finish (which the destructor also runs) must detach it before the
  // object goes away.
  mlog::Log().SetSink([this](std::string_view record) { logLine(record); });
}

void ProgressLine::Update(int64_t done, int64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  // A redraw is skipped only when a line is already drawn, this is not the last layer, and the
  // last redraw was under 100 ms ago.
  if (done < total && drawn_ && now - last_ < kRedraw) return;
  last_ = now;
  text_ = ProgressText(done, total, std::chrono::duration<double>(now - start_).count());
  drawLocked();
}

void ProgressLine::Finish() {
  if (!enabled_) return;
  // The sink is given back first, so records after this point print in the log's usual way, not
  // above a line that is about to end.
  if (attached_) {
    mlog::Log().SetSink(nullptr);
    attached_ = false;
  }
  std::lock_guard lock(mu_);
  // The newline leaves the final progress text on its own line. Clearing drawn_ makes a second
  // Finish write nothing.
  if (drawn_) {
    std::fputs("\n", out_);
    std::fflush(out_);
  }
  drawn_ = false;
  text_.clear();
}

void ProgressLine::logLine(std::string_view record) {
  std::lock_guard lock(mu_);
  // The clear is sent only when a line is on screen; otherwise the record is printed plainly.
  std::string line = drawn_ ? kClear : "";
  line += Stamp();
  line.append(record);
  line.push_back('\n');
  std::fputs(line.c_str(), out_);
  // The progress line is drawn again below the record just printed.
  if (drawn_) drawLocked();
  std::fflush(out_);
}

// Callers must already hold mu_, since this reads text_ and sets drawn_.
void ProgressLine::drawLocked() {
  std::fputs((kClear + text_).c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace zorv::zorvslicer
