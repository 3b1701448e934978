#include "mlog/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace zorv::mlog {
namespace {

constexpr std::string_view kTrimmed = "[] ";

std::string_view TrimBrackets(std::string_view s) {
  const size_t first = s.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kTrimmed);
  return s.substr(first, last - first + 1);
}

std::string Record(int layer, std::string_view module, std::string_view level,
                   std::string_view message) {
  std::string r;
  r.reserve(64 + module.size() + message.size());
  r.append("{\"Layer\":\"").append(std::to_string(layer));
  r.append("\",\"module\":\"").append(module);
  r.append("\",\"level\":\"").append(level);
  r.append("\",\"msg\":\"").append(message).append("\"}");
  return r;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// "2006/01/02 15:04:05 " as the standard logger puts it in front of a line.
std::string LoggerPrefix(std::chrono::system_clock::time_point now) {
  const std::tm tm = LocalTime(std::chrono::system_clock::to_time_t(now));
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// "2006-01-02 15:04:05.999999": microseconds with trailing zeros removed, and
// no dot at all when the fraction is zero.
std::string StoreStamp(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
  const std::tm tm = LocalTime(static_cast<std::time_t>(secs.count()));
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string stamp(buf, static_cast<size_t>(n));
  if (micros > 0) {
    char frac[24];
    std::snprintf(frac, sizeof frac, "%06lld", static_cast<long long>(micros));
    std::string_view f(frac);
    f = f.substr(0, f.find_last_not_of('0') + 1);
    stamp.push_back('.');
    stamp.append(f);
  }
  return stamp;
}

}  // namespace

std::string_view LevelName(int8_t level) {
  switch (level) {
    case kError: return "Error";
    case kWarning: return "Warning";
    case kNotice: return "Notice";
    case kDebug: return "Debug";
    default: return "Info";
  }
}

std::string CleanMessage(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    switch (c) {
      case '"': out.push_back('\''); break;
      case '\r': break;
      case '\n': out.append("\u21B5"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

void MemLog::AddMessage(std::string_view module, int8_t level, std::string_view joined) {
  if (level >= 3) return;
  const std::string message = CleanMessage(TrimBrackets(joined));

  std::string last;
  int repeat = 0;
  int layer = 0;
  {
    std::shared_lock lock(mu_);
    last = last_record_;
    repeat = repeat_count_;
    layer = layer_;
  }

  std::string record = Record(layer, module, LevelName(level), message);
  std::string emit = record;
  if (record == last) {
    if (repeat == 2) emit = Record(layer, "Logging", "Info", "Suppressing duplicate logs");
    ++repeat;
    if (repeat > 3) {
      // Nothing printed or stored; the count stays at 3.
      std::unique_lock lock(mu_);
      repeat_count_ = 3;
      return;
    }
  } else {
    last = std::move(record);
    repeat = 0;
  }

  const auto now = std::chrono::system_clock::now();
  if (level <= 0) {
    Sink sink;
    {
      std::shared_lock lock(mu_);
      sink = sink_;
    }
    if (sink) {
      sink(emit);
    } else {
      std::string line = LoggerPrefix(now);
      line.append(emit).push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }

  std::string stored = StoreStamp(now);
  stored.push_back(' ');
  stored.append(emit);
  std::unique_lock lock(mu_);
  last_record_ = std::move(last);
  repeat_count_ = repeat;
  if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
  entries_.push_back(std::move(stored));
}

std::vector<std::string> MemLog::Entries() const {
  std::shared_lock lock(mu_);
  return entries_;
}

void MemLog::SetSink(Sink sink) {
  std::unique_lock lock(mu_);
  sink_ = std::move(sink);
}

MemLog& Log() {
  static MemLog log;
  return log;
}

}  // namespace zorv::mlog
