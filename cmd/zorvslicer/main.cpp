#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "zorvslicer/app.h"

int main(int argc, char** argv) {
  // The run's interrupt watch takes these signals while it lives. Blocked
  // from the start, one that comes after the run has ended (its output
  // complete) stays pending and changes nothing: the status is the run's.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Catching here unwinds the run, so the frame folder it created is removed
  // even after an unexpected failure.
  try {
    return zorv::zorvslicer::Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvslicer: unexpected failure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zorvslicer: unexpected failure\n");
  }
  return zorv::zorvslicer::kExitFailed;
}
