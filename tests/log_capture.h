#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mlog/log.h"

namespace zorv::test {

// Collects the records the log prints while alive (workers may log from
// other threads), and restores the standard output at the end.
class LogCapture {
 public:
  LogCapture() {
    mlog::Log().SetSink([this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines.emplace_back(l);
    });
  }
  ~LogCapture() { mlog::Log().SetSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Some printed record contains text.
  bool Has(std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  bool Mentions(std::string_view text) const { return Has(text); }

  // A record of this module and level whose message contains text.
  bool Has(std::string_view module, std::string_view level, std::string_view text) const {
    const std::string head = Head(module, level);
    std::lock_guard lock(mu_);
    for (const auto& l : lines) {
      const size_t at = l.find(head);
      if (at != std::string::npos && l.find(text, at + head.size()) != std::string::npos)
        return true;
    }
    return false;
  }

  // A record of this module and level whose message is exactly msg.
  bool HasRecord(std::string_view module, std::string_view level, std::string_view msg) const {
    const std::string want = Head(module, level) + std::string(msg) + "\"";
    return Has(want);
  }

  void Clear() {
    std::lock_guard lock(mu_);
    lines.clear();
  }

  std::string All() const {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

  std::vector<std::string> lines;

 private:
  static std::string Head(std::string_view module, std::string_view level) {
    return "\"module\":\"" + std::string(module) + "\",\"level\":\"" + std::string(level) +
           "\",\"msg\":\"";
  }
  mutable std::mutex mu_;
};

}  // namespace zorv::test
