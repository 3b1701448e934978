#include "zorvslicer/interrupt.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zorv::zorvslicer {
namespace {
constexpr long kPollNanos = 100'000'000;  // how often the watcher looks at the grace deadline
// Sent to the watcher alone when the run ends, so it leaves at once instead
// of at its next poll (a tenth of a second on every run).
constexpr int kWake = SIGUSR2;
}

InterruptWatch::InterruptWatch(std::chrono::milliseconds grace) : grace_(grace) {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  // A closed terminal ends the run the same way.
  sigaddset(&set_, SIGHUP);
  sigaddset(&set_, kWake);
  pthread_sigmask(SIG_BLOCK, &set_, &old_);
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  quit_.store(true);
  pthread_kill(thread_.native_handle(), kWake);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void InterruptWatch::OnStop(std::function<void()> f) {
  std::lock_guard lock(mu_);
  on_stop_ = std::move(f);
}

void InterruptWatch::OnForcedExit(std::function<void()> f) {
  std::lock_guard lock(mu_);
  on_forced_ = std::move(f);
}

void InterruptWatch::Finished() { finished_.store(true); }

void InterruptWatch::Watch() {
  const timespec poll{0, kPollNanos};
  std::chrono::steady_clock::time_point deadline{};
  while (!quit_.load()) {
    const int sig = sigtimedwait(&set_, nullptr, &poll);
    const bool got = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
    bool force = false;
    bool second = false;
    if (got && !interrupted_.load()) {
      interrupted_.store(true);
      deadline = std::chrono::steady_clock::now() + grace_;
      std::function<void()> stop;
      {
        std::lock_guard lock(mu_);
        stop = on_stop_;
      }
      if (stop) stop();
    } else if (got) {
      force = true;  // a second signal: the user does not want to wait
      second = true;
    } else if (interrupted_.load() && std::chrono::steady_clock::now() >= deadline) {
      force = true;  // the run did not wind down in time
    }
    // Once the output is complete only a second signal ends the run early
    // (what is left is tidying up, such as removing many frames), and the
    // run ends as done.
    const bool finished = finished_.load();
    if (force && (!finished || second)) {
      std::function<void()> forced;
      {
        std::lock_guard lock(mu_);
        forced = on_forced_;
      }
      if (forced) forced();
      ::_exit(finished ? 0 : kInterruptedStatus);
    }
  }
}

}  // namespace zorv::zorvslicer
