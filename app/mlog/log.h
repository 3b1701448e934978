#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mlog/format_value.h"

namespace zorv::mlog {

// Levels of a record. Values of 3 and above are dropped; -3 and below are
// named "Info" but printed.
inline constexpr int8_t kError = -2;
inline constexpr int8_t kWarning = -1;
inline constexpr int8_t kNotice = 0;
inline constexpr int8_t kDebug = 1;
inline constexpr int8_t kInfo = 2;

// The process-wide structured log. Every record is one JSON-shaped line;
// Error, Warning and Notice also go to the error stream with a local date and
// time in front. Immediate repetitions of a record are thinned out, and the
// last 201 lines are kept in memory for a caller that embeds the slicer.
class MemLog {
 public:
  static constexpr size_t kMaxEntries = 201;

  // Reports one record. The values are printed in their plain text form and
  // joined with single spaces as one list; the list's brackets and spaces are
  // then trimmed from both ends of the whole message, so a list given as the
  // last value loses its closing bracket.
  template <typename... Values>
  void Add(std::string_view module, int8_t level, const Values&... values) {
    if (level >= 3) return;
    std::string message;
    bool first = true;
    ((first ? void() : message.push_back(' '), first = false, AppendValue(message, values)), ...);
    AddMessage(module, level, message);
  }

  // Reports one record whose values have been joined already (untrimmed).
  void AddMessage(std::string_view module, int8_t level, std::string_view joined);

  std::vector<std::string> Entries() const;

  // Where printed lines go (the standard logger on the error stream by
  // default). The sink gets the line without date prefix and without line end.
  using Sink = std::function<void(std::string_view line)>;
  void SetSink(Sink sink);

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::string> entries_;
  std::string last_record_;
  int repeat_count_ = 0;
  int layer_ = 0;
  Sink sink_;
};

// The one log of the process.
MemLog& Log();

template <typename... Values>
void Add(std::string_view module, int8_t level, const Values&... values) {
  Log().Add(module, level, values...);
}

// Name of a level as it appears in a record.
std::string_view LevelName(int8_t level);

// Replaces double quotes by single quotes, drops carriage returns and turns
// line feeds into "↵", so a record always stays on one line.
std::string CleanMessage(std::string_view message);

}  // namespace zorv::mlog
