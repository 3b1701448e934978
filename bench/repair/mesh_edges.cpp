// Counts a mesh file's facets, open edges (one facet) and non-manifold
// edges (more than two facets), as the repair sees them after loading:
//   mesh_edges FILE...            one line per file: facets open non-manifold
//   mesh_edges --steps FILE       the same after every step of the repair,
//                                 with the step's time
//   mesh_edges --time FILE        repair mode run in this process five times
//                                 (load, repair, save): the median in ms, on
//                                 the last line
// The comparison script uses it to judge our output and admesh's alike.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mlog/log.h"
#include "threed/load.h"
#include "threed/repair/edges.h"
#include "threed/repair/fixer.h"
#include "threed/repair/repair_stl.h"

namespace {

using zorv::repair::CountEdges;
using zorv::repair::EdgeCounts;

void Print(const char* what, const zorv::tri::Tris& t) {
  const EdgeCounts e = CountEdges(t);
  std::printf("%s %u %zu %zu\n", what, t.TriCount, e.open, e.nonManifold);
}

}  // namespace

int main(int argc, char** argv) {
  bool steps = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--steps") == 0) {
    steps = true;
    first = 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "--time") == 0) {
    zorv::mlog::Log().SetSink([](std::string_view) {});
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const zorv::Error err = zorv::repair::repairSTL(argv[2]);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                       .count());
      if (err) return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f\n", ms[2]);
    return 0;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: mesh_edges [--steps] FILE...\n");
    return 2;
  }
  zorv::mlog::Log().SetSink([](std::string_view) {});
  int status = 0;
  for (int i = first; i < argc; ++i) {
    auto [model, err] = zorv::threed::Load(argv[i]);
    if (err) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err.message().c_str());
      status = 1;
      continue;
    }
    zorv::tri::Tris& t = model.Tris();
    t.TriCount = static_cast<uint32_t>(t.T.size() / 3);
    if (!steps) {
      Print(argv[i], t);
      continue;
    }
    zorv::repair::Fixer fx = zorv::repair::NewFixer(t);
    fx.buildNbrs();
    Print("loaded", t);
    using Step = zorv::Error (zorv::repair::Fixer::*)();
    const std::pair<const char*, Step> pipeline[] = {
        {"duplicates", &zorv::repair::Fixer::FixDplctFct},
        {"join", &zorv::repair::Fixer::JoinOpenEdges},
        {"self-intersections", &zorv::repair::Fixer::DelSelfIntrsct},
        {"non-manifold", &zorv::repair::Fixer::DelNonMnfld},
        {"indices", &zorv::repair::Fixer::FixIdx},
        {"degenerate", &zorv::repair::Fixer::FixDgnrt},
        {"duplicates", &zorv::repair::Fixer::FixDplctFct},
        {"loose", &zorv::repair::Fixer::DelLooseFcts},
        {"orient", &zorv::repair::Fixer::OrientFacets},
        {"fill", &zorv::repair::Fixer::FillHoles},
        {"orient", &zorv::repair::Fixer::OrientFacets},
        {"unreferenced", &zorv::repair::Fixer::DelUnrefPnts},
    };
    for (const auto& [name, step] : pipeline) {
      const auto start = std::chrono::steady_clock::now();
      if (auto err = (fx.*step)()) std::fprintf(stderr, "%s: %s\n", name, err.message().c_str());
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const EdgeCounts e = CountEdges(t);
      std::printf("%-18s %8u %6zu %5zu %8.1f ms\n", name, t.TriCount, e.open, e.nonManifold, ms);
    }
  }
  return status;
}
