#pragma once

#include <atomic>
#include <string>

namespace zorv::zorvslicer {

// CPU profiling of one run. The profile goes into a fresh temporary folder
// (under $TMPDIR, else /tmp); start and stop are announced on the error
// stream with the profile's path.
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

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::atomic<bool> running_{false};
};

}  // namespace zorv::zorvslicer
