#pragma once

#include <atomic>
#include <string>

namespace zorv::zorvslicer {

// CPU profiling of one run, only when the environment asks for it with the
// profiler's own variable: CPUPROFILE=FILE writes the profile to FILE.
// Without it nothing is started and nothing is written anywhere.
//
// The profiler library aborts the process when one of its writes fails (a
// full disk), and refuses to start at all, ending the process, when it
// cannot create its file. A profile is a diagnostic and must never cost the
// job: the library is loaded only when asked for (so it never starts on its
// own), it writes into an anonymous file in memory, and the profile is
// copied to FILE when profiling stops. A FILE that cannot be written is
// reported, and the run goes on as if no profile had been asked for.
// Start and stop are announced on the error stream with the profile's path.
class CpuProfile {
 public:
  CpuProfile() = default;
  ~CpuProfile() { Stop(); }
  CpuProfile(const CpuProfile&) = delete;
  CpuProfile& operator=(const CpuProfile&) = delete;

  void Start();
  // Ends profiling and writes the profile; only the first call does
  // anything. Safe to call from another thread.
  void Stop();

  // The profile's file ("" when not profiling).
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int memory_ = -1;  // the anonymous file the profiler writes into
  void (*stop_)() = nullptr;
  std::atomic<bool> running_{false};
};

}  // namespace zorv::zorvslicer
