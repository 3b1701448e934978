#pragma once

#include <string>
#include <utility>

namespace zorv {

// A failure returned as a value with a message. A default-constructed Error is
// "no error"; it converts to true only when it carries a failure, so call sites
// read `if (auto err = opts.Verify()) { ... }`.
class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)), failed_(true) {}

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  bool failed_ = false;
};

}  // namespace zorv
