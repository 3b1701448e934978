#include "slicer/format/stl/ascii.h"

#include <string_view>

#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/fields.h"
#include "threed/mesh/line_scanner.h"
#include "threed/mesh/load_report.h"

namespace zorv::stl {
namespace {

// A "vertex x y z" line: exactly four fields, the first exactly "vertex".
bool IsVertexLine(const std::string_view* f, size_t n) { return n == 4 && f[0] == "vertex"; }

}  // namespace

void LoadASCII(format::Options& o, tri::Tris& t) {
  mlog::Add("STL", mlog::kNotice, "Start Reading ASCII STL File");
  t.Reset();
  mesh::LineScanner lines(o.R);
  mesh::BoundsAccumulator bounds;
  mesh::LoadReport report;

  // The first two corners of the current facet and how many it has had.
  tri::Vertex first, second;
  bool firstOk = false, secondOk = false;
  uint64_t corners = 0;

  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    const size_t n = mesh::SplitFields(line, f, 4);
    if (n == 0) continue;
    if (f[0] == "outer") {
      ++t.TriCount;
      corners = 0;
      continue;
    }
    if (!IsVertexLine(f, n)) continue;
    const tri::Vertex v{mesh::Float32Or0(f[1]), mesh::Float32Or0(f[2]), mesh::Float32Or0(f[3])};
    const bool ok = bounds.Add(v);
    if (corners == 0) {
      first = v, firstOk = ok;
    } else if (corners == 1) {
      second = v, secondOk = ok;
    } else if (firstOk && secondOk && ok) {
      t.InsertTri(first, second, v);
    } else {
      ++report.invalidTriangles;
    }
    ++corners;
  }
  bounds.ApplyTo(*o.Boundary);
  report.longLines = lines.SkippedLongLines();
  report.readError = lines.ReadError();
  report.Log("STL", o.File);
}

void ScanASCII(format::Options& o) {
  mesh::LineScanner lines(o.R);
  mesh::BoundsAccumulator bounds;
  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    const size_t n = mesh::SplitFields(line, f, 4);
    if (!IsVertexLine(f, n)) continue;
    bounds.Add({mesh::Float64Or0(f[1]), mesh::Float64Or0(f[2]), mesh::Float64Or0(f[3])});
  }
  bounds.ApplyTo(*o.Boundary);
  if (lines.ReadError()) {
    mlog::Add("STL", mlog::kError, "File could not be read to its end", o.File);
  }
}

}  // namespace zorv::stl
