#include <string>
#include <vector>

#include "zorvslicer/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zorv::zorvslicer::Run(args);
}
