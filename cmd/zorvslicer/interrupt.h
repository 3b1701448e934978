#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <signal.h>
#include <thread>

namespace zorv::zorvslicer {

// Exit status of a run ended by SIGINT, SIGTERM or SIGHUP (128 + SIGINT);
// it always means that no output was written.
inline constexpr int kInterruptedStatus = 130;

// Watches for SIGINT, SIGTERM and SIGHUP on a thread of its own. Construct
// it before any other thread starts: the signals are blocked in the
// constructing thread and so in every thread it starts afterwards, and only
// the watcher takes them.
//
// The first signal sets the flag and calls the stop callback (ask the job to
// stop); the run then winds down and cleans up on its own. A second signal,
// or a run that has not finished `grace` after the first, calls the forced
// callback (clean up what must not be left behind) and ends the process at
// once with status 130.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::chrono::milliseconds grace = std::chrono::seconds(10));
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const { return interrupted_.load(); }
  const std::atomic<bool>& Flag() const { return interrupted_; }

  void OnStop(std::function<void()> f);
  void OnForcedExit(std::function<void()> f);

  // The run's output is complete: a signal no longer changes its status.
  // Only a second signal still ends it early (the forced callback runs, and
  // the process ends with status 0).
  void Finished();

 private:
  void Watch();

  sigset_t set_;
  sigset_t old_;
  std::chrono::milliseconds grace_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> quit_{false};
  std::mutex mu_;  // guards the callbacks
  std::function<void()> on_stop_;
  std::function<void()> on_forced_;
  std::thread thread_;
};

}  // namespace zorv::zorvslicer
