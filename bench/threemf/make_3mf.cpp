// Writes an STL mesh as a 3MF package: make_3mf IN.stl OUT.3mf
#include <cstdio>

#include "mesh_3mf.h"
#include "mlog/log.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.stl OUT.3mf\n", argv[0]);
    return 2;
  }
  // Log messages are dropped, so errors and the one summary line are all that is printed.
  zorv::mlog::Log().SetSink([](std::string_view) {});
  zorv::tri::Tris t;
  if (auto err = zorv::bench3mf::LoadSTL(argv[1], t)) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  if (auto err = zorv::bench3mf::Write3MF(t, argv[2])) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  // Welded vertices are written once each, so this count is the package's vertex list.
  std::printf("%s: %zu triangles, %zu vertices\n", argv[2], t.Len(), t.V.size());
  return 0;
}
