#include "zorvslicer/progress.h"

#include <unistd.h>

#include <cmath>
#include <ctime>

#include "mlog/log.h"

namespace zorv::zorvslicer {
namespace {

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
  if (done <= 0 || seconds <= 0) return s;
  const double rate = static_cast<double>(done) / seconds;
  s += ", " + Fixed(rate, 1) + " layers/s";
  const double left = static_cast<double>(std::max<int64_t>(total - done, 0)) / rate;
  s += ", " + Fixed(std::ceil(left), 0) + " s left";
  return s;
}

std::string SummaryText(int64_t layers, int64_t faulty, double seconds) {
  return std::to_string(layers) + " layers, " + std::to_string(faulty) + " faulty, " +
         Fixed(seconds, 1) + " s";
}

ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, ::isatty(::fileno(out)) == 1) {}

ProgressLine::ProgressLine(std::FILE* out, bool enabled)
    : out_(out), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_(start_) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::AttachToLog() {
  if (!enabled_ || attached_) return;
  attached_ = true;
  mlog::Log().SetSink([this](std::string_view record) { logLine(record); });
}

void ProgressLine::Update(int64_t done, int64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  if (done < total && drawn_ && now - last_ < kRedraw) return;
  last_ = now;
  text_ = ProgressText(done, total, std::chrono::duration<double>(now - start_).count());
  drawLocked();
}

void ProgressLine::Finish() {
  if (!enabled_) return;
  if (attached_) {
    mlog::Log().SetSink(nullptr);
    attached_ = false;
  }
  std::lock_guard lock(mu_);
  if (drawn_) {
    std::fputs("\n", out_);
    std::fflush(out_);
  }
  drawn_ = false;
  text_.clear();
}

void ProgressLine::logLine(std::string_view record) {
  std::lock_guard lock(mu_);
  std::string line = drawn_ ? kClear : "";
  line += Stamp();
  line.append(record);
  line.push_back('\n');
  std::fputs(line.c_str(), out_);
  if (drawn_) drawLocked();
  std::fflush(out_);
}

void ProgressLine::drawLocked() {
  std::fputs((kClear + text_).c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace zorv::zorvslicer
