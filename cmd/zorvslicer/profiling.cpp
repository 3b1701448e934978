#include "zorvslicer/profiling.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file.h"

namespace zorv::zorvslicer {
namespace {

constexpr const char* kVariable = "CPUPROFILE";
// The profiler's shared library, loaded only for a profiled run.
constexpr const char* kLibrary = "libprofiler.so.0";

void Say(const std::string& text) {
  std::fprintf(stderr, "profile: %s\n", text.c_str());
  std::fflush(stderr);
}

using StartFn = int (*)(const char*);
using StopFn = void (*)();

// Loads the profiler without letting it start by itself: the library starts
// profiling into CPUPROFILE as soon as it is loaded when that variable is
// set, and ends the process when it cannot. The variable is hidden while
// the library loads.
void* LoadProfiler(const std::string& target) {
  ::unsetenv(kVariable);
  void* lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  ::setenv(kVariable, target.c_str(), 1);
  return lib;
}

// Checks that target can be written before any profiling starts, so a
// profile that could never be kept is not gathered.
std::string Unwritable(const std::string& target) {
  auto [file, err] = AtomicFile::Create(target);
  return err ? err.message() : std::string();
}

}  // namespace

void CpuProfile::Start() {
  if (running_.load()) return;
  const char* env = std::getenv(kVariable);
  if (env == nullptr || *env == '\0') return;
  const std::string target = env;
  if (const std::string why = Unwritable(target); !why.empty()) {
    Say("cpu profiling not started, the profile cannot be written: " + why);
    return;
  }
  void* lib = LoadProfiler(target);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    Say(std::string("cpu profiling is not available: ") + (why ? why : kLibrary));
    return;
  }
  const auto start = reinterpret_cast<StartFn>(::dlsym(lib, "ProfilerStart"));
  const auto stop = reinterpret_cast<StopFn>(::dlsym(lib, "ProfilerStop"));
  if (start == nullptr || stop == nullptr) {
    Say(std::string("cpu profiling is not available: ") + kLibrary + " lacks ProfilerStart");
    return;
  }
  // In memory the profiler's writes cannot fail for want of disk space.
  const int memory = ::memfd_create("cpu.pprof", MFD_CLOEXEC);
  if (memory < 0) {
    Say(std::string("cpu profiling not started: ") + std::strerror(errno));
    return;
  }
  const std::string inMemory = "/proc/self/fd/" + std::to_string(memory);
  if (!start(inMemory.c_str())) {
    ::close(memory);
    Say("cpu profiling could not be started for " + target);
    return;
  }
  path_ = target;
  memory_ = memory;
  stop_ = stop;
  running_.store(true);
  Say("cpu profiling enabled, " + path_);
}

void CpuProfile::Stop() {
  if (!running_.exchange(false)) return;
  stop_();
  // The profile reaches its file through a temporary name, so a failure on
  // the way leaves no partial profile; it is reported and nothing more.
  std::string problem;
  std::vector<uint8_t> bytes;
  const off_t size = ::lseek(memory_, 0, SEEK_END);
  if (size < 0) {
    problem = std::strerror(errno);
  } else {
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(memory_, bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (auto err = WriteFileAtomic(path_, std::span<const uint8_t>(bytes))) problem = err.message();
  }
  ::close(memory_);
  memory_ = -1;
  if (!problem.empty()) {
    Say("cpu profiling disabled; the profile was not written: " + problem);
  } else {
    Say("cpu profiling disabled, " + path_);
  }
}

}  // namespace zorv::zorvslicer
