/*
 * Writes a closed torus mesh for benchmarks in three formats: binary STL, ASCII STL and OBJ.
 * GridFor turns a wanted triangle count into ring and tube segment counts. Point maps a grid
 * corner to coordinates, wrapping the indices so the surface closes. ForEachTriangle yields two
 * triangles per grid cell. Each writer opens the file with Open, builds the output in a memory
 * buffer that it writes out in chunks, and ends with Finish. Finish reports any earlier write
 * error or a failed close. TorusTriangles gives the exact count from the same grid.
 */
#include "torus.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zorv::benchmesh {
namespace {

struct Grid {
  uint64_t u;  // segments around the ring
  uint64_t v;  // segments around the tube
};

Grid GridFor(uint64_t triangles) {
  // A quad grid whose cells are roughly square on the surface: the ring is
  // (40 / 15) times longer than the tube's circumference.
  const double quads = static_cast<double>(std::max<uint64_t>(triangles, 18)) / 2;
  // For 1,000,000 triangles: quads = 500,000, v = round(√187,500) = 433, u = round(500,000 / 433)
  // = 1155, giving 1,000,230 triangles. Counts below 18 are raised to 18, which gives the smallest
  // grid, 3 × 3.
  const uint64_t v = std::max<uint64_t>(3, static_cast<uint64_t>(std::lround(std::sqrt(quads * 15 / 40))));
  const uint64_t u = std::max<uint64_t>(3, static_cast<uint64_t>(std::llround(quads / static_cast<double>(v))));
  return {u, v};
}

std::array<float, 3> Point(const Grid& g, uint64_t i, uint64_t j) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double R = 40, r = 15, cx = 60, cy = 60;
  // The modulo makes index u (or v) land on the same point as 0, so edges shared across the seam
  // get identical vertices.
  const double a = 2 * kPi * static_cast<double>(i % g.u) / static_cast<double>(g.u);
  const double b = 2 * kPi * static_cast<double>(j % g.v) / static_cast<double>(g.v);
  const double ring = R + r * std::cos(b);
  // z = r + r·sin b runs from 0 to 30, so the torus rests on z = 0.
  return {static_cast<float>(cx + ring * std::cos(a)), static_cast<float>(cy + ring * std::sin(a)),
          static_cast<float>(r + r * std::sin(b))};
}

// Walks the triangles, wound outwards: f(corner ids (i, j) pairs).
template <typename F>
void ForEachTriangle(const Grid& g, F&& f) {
  for (uint64_t i = 0; i < g.u; ++i) {
    for (uint64_t j = 0; j < g.v; ++j) {
      const uint64_t i1 = (i + 1) % g.u, j1 = (j + 1) % g.v;
      // The two halves of cell (i, j) share the diagonal from (i, j) to (i1, j1); the last row and
      // column wrap back to 0.
      f(i, j, i1, j, i1, j1);
      f(i, j, i1, j1, i, j1);
    }
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Error Open(const std::string& path, File& f) {
  f.reset(std::fopen(path.c_str(), "wb"));
  if (!f) return Error("open " + path + ": " + std::strerror(errno));
  return {};
}

Error Finish(const std::string& path, File& f) {
  const bool bad = std::ferror(f.get()) != 0;
  // release() hands the handle to fclose so the unique_ptr does not close it a second time.
  const bool closed = std::fclose(f.release()) == 0;
  if (bad || !closed) return Error("write " + path + ": " + std::strerror(errno));
  return {};
}

// Appends numbers in their shortest round-trip form.
void AppendFloat(std::string& out, float v) {
  // 32 characters hold the shortest form of any float; r.ptr marks the end of what was written.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

uint64_t TorusTriangles(uint64_t triangles) {
  const Grid g = GridFor(triangles);
  return 2 * g.u * g.v;
}

Error WriteTorusSTL(const std::string& path, uint64_t triangles) {
  const Grid g = GridFor(triangles);
  File f;
  if (auto err = Open(path, f)) return err;
  // The rest of the 80-byte header is zero-filled by the array initializer.
  char header[80] = "zorvslicer benchmark torus";
  std::fwrite(header, 1, sizeof header, f.get());
  const uint32_t n = static_cast<uint32_t>(2 * g.u * g.v);
  std::fwrite(&n, 4, 1, f.get());
  std::vector<char> block;
  block.reserve(50 * 4096);
  ForEachTriangle(g, [&](uint64_t ai, uint64_t aj, uint64_t bi, uint64_t bj, uint64_t ci, uint64_t cj) {
    // The first three floats are the normal, left at zero; each record is 48 bytes of floats plus
    // 2 zero bytes, and the block is written every 4096 records (204,800 bytes).
    float facet[12] = {};
    const auto a = Point(g, ai, aj), b = Point(g, bi, bj), c = Point(g, ci, cj);
    std::memcpy(facet + 3, a.data(), 12);
    std::memcpy(facet + 6, b.data(), 12);
    std::memcpy(facet + 9, c.data(), 12);
    const char* p = reinterpret_cast<const char*>(facet);
    block.insert(block.end(), p, p + sizeof facet);
    block.push_back(0);
    block.push_back(0);
    if (block.size() >= 50 * 4096) {
      std::fwrite(block.data(), 1, block.size(), f.get());
      block.clear();
    }
  });
  // Writes whatever is left after the last full block; a failed fwrite anywhere is caught later by
  // the ferror check in Finish.
  std::fwrite(block.data(), 1, block.size(), f.get());
  return Finish(path, f);
}

Error WriteTorusASCIISTL(const std::string& path, uint64_t triangles) {
  const Grid g = GridFor(triangles);
  File f;
  if (auto err = Open(path, f)) return err;
  std::string out = "solid torus\n";
  ForEachTriangle(g, [&](uint64_t ai, uint64_t aj, uint64_t bi, uint64_t bj, uint64_t ci, uint64_t cj) {
    out += "  facet normal 0 0 0\n    outer loop\n";
    for (const auto& p : {Point(g, ai, aj), Point(g, bi, bj), Point(g, ci, cj)}) {
      out += "      vertex ";
      AppendFloat(out, p[0]);
      out += ' ';
      AppendFloat(out, p[1]);
      out += ' ';
      AppendFloat(out, p[2]);
      out += '\n';
    }
    out += "    endloop\n  endfacet\n";
    // The text is written out once it passes 1 MiB, which bounds memory use for large meshes.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f.get());
      out.clear();
    }
  });
  out += "endsolid torus\n";
  std::fwrite(out.data(), 1, out.size(), f.get());
  return Finish(path, f);
}

Error WriteTorusOBJ(const std::string& path, uint64_t triangles) {
  const Grid g = GridFor(triangles);
  File f;
  if (auto err = Open(path, f)) return err;
  std::string out = "# zorvslicer benchmark torus\no torus\n";
  auto flush = [&] {
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f.get());
      out.clear();
    }
  };
  // Vertices are written in i-major order, so corner (i, j) is on vertex line i·v + j.
  for (uint64_t i = 0; i < g.u; ++i) {
    for (uint64_t j = 0; j < g.v; ++j) {
      const auto p = Point(g, i, j);
      out += "v ";
      AppendFloat(out, p[0]);
      out += ' ';
      AppendFloat(out, p[1]);
      out += ' ';
      AppendFloat(out, p[2]);
      out += '\n';
      flush();
    }
  }
  ForEachTriangle(g, [&](uint64_t ai, uint64_t aj, uint64_t bi, uint64_t bj, uint64_t ci, uint64_t cj) {
    out += 'f';
    for (const uint64_t id : {ai * g.v + aj, bi * g.v + bj, ci * g.v + cj}) {
      out += ' ';
      // OBJ indices start at 1: with v = 3, corner (2, 1) is id 7 and is written as 8.
      out += std::to_string(id + 1);
    }
    out += '\n';
    flush();
  });
  std::fwrite(out.data(), 1, out.size(), f.get());
  return Finish(path, f);
}

}  // namespace zorv::benchmesh
