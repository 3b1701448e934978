/*
 * Builds the twisted tube and writes it as binary STL while generating it, so the mesh is never
 * held in memory. WriteSTL writes the header and the count from Triangles(), then passes StlWriter
 * the bottom cap, then Rings bands of outline and hole quads, then the top cap, keeping only the
 * lower and upper ring of the current band. StlWriter derives each facet normal from the vertex
 * order and records whether any write failed, which WriteSTL checks once at the end.
 */
#include "model.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace zorv::e2e {
namespace {

struct V {
  float x, y, z;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class StlWriter {
 public:
  explicit StlWriter(std::FILE* f) : f_(f) {}
  // The normal is (b − a) × (c − a), normalised, so it points outward when the corners run
  // counter-clockwise as seen from outside; a zero-area triangle keeps a zero normal.
  void Tri(const V& a, const V& b, const V& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 0) nx /= len, ny /= len, nz /= len;
    const float rec[12] = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz),
                           a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    // The 12 floats fill 48 bytes; the last two bytes, the attribute count, stay zero.
    char buf[50] = {};
    std::memcpy(buf, rec, sizeof rec);
    // Once a write fails, ok_ stays false and the short-circuit skips every later fwrite.
    ok_ = ok_ && std::fwrite(buf, 1, sizeof buf, f_) == sizeof buf;
  }
  // Quad a-b-c-d, counter-clockwise seen from outside.
  void Quad(const V& a, const V& b, const V& c, const V& d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* f_;
  bool ok_ = true;
};

}  // namespace

uint64_t TwistedTube::Triangles() const {
  const auto n = static_cast<uint64_t>(Around), m = static_cast<uint64_t>(Rings);
  // For the default 96 around and 56 rings: 4·96·56 + 4·96 = 21504 + 384 = 21888 triangles.
  return 4 * n * m + 4 * n;  // two walls of two triangles per cell, two caps of quads
}

Error TwistedTube::WriteSTL(const std::string& path) const {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return Error("open " + path + ": " + std::strerror(errno));
  char header[80] = "zorvslicer generated model";
  const auto count = static_cast<uint32_t>(Triangles());
  std::fwrite(header, 1, sizeof header, f.get());
  std::fwrite(&count, sizeof count, 1, f.get());

  // Ring j of the outline and of the hole; each point is computed once so
  // neighbouring triangles share exactly the same coordinates.
  auto ring = [&](int j, bool outline) {
    std::vector<V> r(static_cast<size_t>(Around));
    // z runs from 0 at ring 0 to Height at ring Rings, and the turn from 0 to Twist.
    const double z = Height * j / Rings;
    const double turn = Twist * j / Rings;
    for (int k = 0; k < Around; ++k) {
      const double a = 2 * std::numbers::pi * k / Around;
      // The outline radius swings between Outer − Lobe and Outer + Lobe, for example 18 to 22 mm
      // in the benchmark model.
      const double rad = outline ? Outer + Lobe * std::cos(Lobes * a) : Inner;
      r[static_cast<size_t>(k)] = {static_cast<float>(rad * std::cos(a + turn)),
                                   static_cast<float>(rad * std::sin(a + turn)),
                                   static_cast<float>(z)};
    }
    return r;
  };

  StlWriter w(f.get());
  std::vector<V> outLo = ring(0, true), inLo = ring(0, false);
  const auto n = static_cast<size_t>(Around);
  for (size_t k = 0; k < n; ++k) {  // bottom, facing down
    // m wraps the last sample back to 0, which closes the ring.
    const size_t m = (k + 1) % n;
    w.Quad(outLo[k], inLo[k], inLo[m], outLo[m]);
  }
  for (int j = 0; j < Rings; ++j) {
    std::vector<V> outHi = ring(j + 1, true), inHi = ring(j + 1, false);
    for (size_t k = 0; k < n; ++k) {
      const size_t m = (k + 1) % n;
      w.Quad(outLo[k], outLo[m], outHi[m], outHi[k]);  // outline, facing out
      // The corners run in the opposite order from the outline quad, so the normal points toward
      // the axis.
      w.Quad(inLo[m], inLo[k], inHi[k], inHi[m]);      // hole, facing into it
    }
    // The upper ring becomes the next band's lower ring, so each ring is computed only once.
    outLo = std::move(outHi);
    inLo = std::move(inHi);
  }
  for (size_t k = 0; k < n; ++k) {  // top, facing up
    const size_t m = (k + 1) % n;
    w.Quad(outLo[k], outLo[m], inLo[m], inLo[k]);
  }
  // fflush pushes out buffered bytes, so a late write error is caught before success is returned.
  if (!w.ok() || std::fflush(f.get()) != 0) return Error("write " + path + ": " + std::strerror(errno));
  return Error();
}

TwistedTube ExampleModel() { return TwistedTube{}; }

TwistedTube BenchModel(uint64_t triangles) {
  TwistedTube t;
  t.Outer = 20;
  t.Lobe = 2;
  t.Inner = 8;
  t.Height = 50;
  t.Twist = std::numbers::pi;
  // Square cells: as many samples around as bands up.
  const int side = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4));
  t.Around = t.Rings = side < 3 ? 3 : side;
  return t;
}

}  // namespace zorv::e2e
