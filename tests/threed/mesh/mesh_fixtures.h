#pragma once

// Small mesh files built in code for the reader tests, and a job around a
// reader. Header-only so the test programs of several packages can share it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "mlog/log.h"
#include "log_capture.h"
#include "slicer/format/options.h"
#include "slicer/renderer/engine.h"
#include "threed/tri/vertex.h"
#include "test_job.h"

namespace zorv::meshtest {

using Facet = std::array<tri::Vertex, 3>;

// The twelve facets of the cube [0, 10]^3, wound outwards.
inline std::vector<Facet> Cube() {
  const tri::Vertex p[8] = {{0, 0, 0},   {10, 0, 0},  {10, 10, 0}, {0, 10, 0},
                            {0, 0, 10},  {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Facet> out;
  for (const auto& t : f) out.push_back({p[t[0]], p[t[1]], p[t[2]]});
  return out;
}

// A binary STL. count overrides the facet count in the header; header is
// copied into the first bytes of the 80-byte header.
inline std::string BinarySTL(const std::vector<Facet>& facets, int64_t count = -1,
                             std::string_view header = "binary") {
  std::string s(80, '\0');
  std::memcpy(s.data(), header.data(), std::min<size_t>(header.size(), 80));
  const uint32_t n = count < 0 ? static_cast<uint32_t>(facets.size()) : static_cast<uint32_t>(count);
  s.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& f : facets) {
    float v[12] = {0, 0, 1};
    for (int c = 0; c < 3; ++c) {
      v[3 + 3 * c] = f[c].X;
      v[4 + 3 * c] = f[c].Y;
      v[5 + 3 * c] = f[c].Z;
    }
    s.append(reinterpret_cast<const char*>(v), sizeof v);
    s.append(2, '\0');
  }
  return s;
}

inline std::string AsciiSTL(const std::vector<Facet>& facets) {
  std::string s = "solid test\n";
  for (const auto& f : facets) {
    s += "  facet normal 0 0 0\n    outer loop\n";
    for (const auto& v : f) {
      s += "      vertex " + std::to_string(v.X) + " " + std::to_string(v.Y) + " " +
           std::to_string(v.Z) + "\n";
    }
    s += "    endloop\n  endfacet\n";
  }
  s += "endsolid test\n";
  return s;
}

// A path of the test's own: ctest runs each test in a process of its own,
// many at once, and two of them writing one file would read each other's.
inline std::string TempPath(const std::string& name) {
  const std::filesystem::path own =
      std::filesystem::path(::testing::TempDir()) / ("zorv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(own);
  return (own / name).string();
}

inline std::string WriteFile(const std::string& name, std::string_view bytes) {
  const std::string path = TempPath(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

using test::LogCapture;

// The job side of a reader: options naming a file, and the engine.
struct Job {
  test::Job options;
  std::unique_ptr<renderer::Engine> engine;

  explicit Job(const std::string& file) {
    options.File = file;
    options.Thickness = 100;  // micrometres
    engine = renderer::Engine::New(options).first;
  }
  tri::Tris& Tris() { return engine->Mesh.Tris; }
  const boundary::Boundaries& Bounds() { return *options.Boundary; }
};

// Triangle i of the store as stored.
inline Facet Stored(const tri::Tris& t, size_t i) { return t.Tri(i); }

// The facet's corners rotated so that the smallest (by X, Y, Z) comes
// first; the winding is kept, so two facets are the same triangle exactly
// when their canonical forms are equal.
inline Facet Canonical(Facet f) {
  size_t lo = 0;
  for (size_t k = 1; k < 3; ++k) {
    if (f[k].Less(f[lo])) lo = k;
  }
  return {f[lo], f[(lo + 1) % 3], f[(lo + 2) % 3]};
}

inline bool SameVertex(const tri::Vertex& a, const tri::Vertex& b) {
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}
inline bool SameFacet(const Facet& a, const Facet& b) {
  const Facet ca = Canonical(a), cb = Canonical(b);
  return SameVertex(ca[0], cb[0]) && SameVertex(ca[1], cb[1]) && SameVertex(ca[2], cb[2]);
}

}  // namespace zorv::meshtest
