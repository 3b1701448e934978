#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "zorvslicer/app.h"

int main(int argc, char** argv) {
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
