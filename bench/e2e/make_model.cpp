// Writes the procedural models of the project as binary STL:
//   make_model example PATH           the example model of examples/
//   make_model bench TRIANGLES PATH   the end-to-end benchmark model
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  zorv::e2e::TwistedTube model;
  std::string path;
  if (what == "example" && argc == 3) {
    model = zorv::e2e::ExampleModel();
    path = argv[2];
  } else if (what == "bench" && argc == 4) {
    model = zorv::e2e::BenchModel(std::strtoull(argv[2], nullptr, 10));
    path = argv[3];
  } else {
    std::fprintf(stderr, "usage: %s example PATH | bench TRIANGLES PATH\n", argv[0]);
    return 2;
  }
  if (auto err = model.WriteSTL(path)) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  std::printf("%s: %llu triangles\n", path.c_str(),
              static_cast<unsigned long long>(model.Triangles()));
  return 0;
}
