// Loads one mesh file as a slicing job does (load, de-duplicate, finalize,
// height sort) and prints the time and size; run it under /usr/bin/time -v
// for the peak memory of a single load. With "--torus N PATH" it first
// writes a binary STL torus of about N triangles to PATH.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mlog/log.h"
#include "slicer/format/obj/obj.h"
#include "slicer/format/options.h"
#include "slicer/format/stl/stl.h"
#include "slicer/renderer/engine.h"
#include "torus.h"

int main(int argc, char** argv) {
  using namespace zorv;
  std::string path;
  if (argc == 4 && std::string(argv[1]) == "--torus") {
    path = argv[3];
    if (auto err = benchmesh::WriteTorusSTL(path, std::strtoull(argv[2], nullptr, 10))) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return 1;
    }
  } else if (argc == 2) {
    path = argv[1];
  } else {
    std::fprintf(stderr, "usage: mesh_load FILE | mesh_load --torus TRIANGLES FILE\n");
    return 2;
  }
  mlog::Log().SetSink([](std::string_view) {});

  const auto start = std::chrono::steady_clock::now();
  format::Options o;
  format::JobState state{o};
  o.File = path;
  o.Thickness = 50;
  auto engine = renderer::Engine::New(state).first;
  tri::Tris* t = nullptr;
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".obj") == 0) {
    t = obj::OBJ(*engine).Parse(0, 0);
  } else {
    t = stl::STL(*engine).Parse(0, 0);
  }
  t->SortByZ();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu triangles, %zu vertices, %.3f s, %.0f triangles/s\n", path.c_str(), t->Len(),
              t->V.size(), s, static_cast<double>(t->Len()) / s);
  return 0;
}
