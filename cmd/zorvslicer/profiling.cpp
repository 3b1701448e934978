#include "zorvslicer/profiling.h"

#include <gperftools/profiler.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zorv::zorvslicer {

void CpuProfile::Start() {
  if (running_.load()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/profileXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    std::perror("profile: cannot create a folder for the cpu profile");
    return;
  }
  path_ = std::string(buf.data()) + "/cpu.pprof";
  if (!ProfilerStart(path_.c_str())) {
    std::fprintf(stderr, "profile: cannot start cpu profiling into %s\n", path_.c_str());
    return;
  }
  running_.store(true);
  std::fprintf(stderr, "profile: cpu profiling enabled, %s\n", path_.c_str());
}

void CpuProfile::Stop() {
  if (!running_.exchange(false)) return;
  ProfilerStop();
  std::fprintf(stderr, "profile: cpu profiling disabled, %s\n", path_.c_str());
}

}  // namespace zorv::zorvslicer
