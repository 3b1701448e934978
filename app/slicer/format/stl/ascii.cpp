#include "slicer/format/stl/ascii.h"

#include <string_view>

#include "base/input_error.h"
#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/fields.h"
#include "threed/mesh/line_scanner.h"
#include "threed/mesh/load_report.h"

namespace zorv::stl {
namespace {

bool Parse(std::string_view f, float& v) { return mesh::ParseFloat32(f, v); }
bool Parse(std::string_view f, double& v) { return mesh::ParseFloat64(f, v); }

[[noreturn]] void Refuse(const std::string& file, uint64_t lineNumber, std::string_view line) {
  throw InputError(file + " line " + std::to_string(lineNumber) +
                   ": a vertex needs three numbers: \"" + mesh::Excerpt(line) + "\"");
}

// A "vertex x y z" line: exactly four fields, the first exactly "vertex",
// and three numbers. A line that starts with "vertex" and is anything else
// ends the read: a corner taken as 0 would print another part.
template <typename T>
bool VertexLine(const std::string_view* f, size_t n, const std::string& file,
                uint64_t lineNumber, std::string_view line, tri::Vertex& v) {
  if (n == 0 || f[0] != "vertex") return false;
  T x, y, z;
  if (n != 4 || !Parse(f[1], x) || !Parse(f[2], y) || !Parse(f[3], z)) {
    Refuse(file, lineNumber, line);
  }
  v = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return true;
}

}  // namespace

void LoadASCII(format::JobState& job, tri::Tris& t) {
  format::Options& o = job.Record;
  mlog::Add("STL", mlog::kNotice, "Start Reading ASCII STL File");
  t.Reset();
  mesh::LineScanner lines(job.R);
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
    tri::Vertex v;
    if (!VertexLine<float>(f, n, o.File, lines.LineNumber(), line, v)) continue;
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

void ScanASCII(format::JobState& job) {
  format::Options& o = job.Record;
  mesh::LineScanner lines(job.R);
  mesh::BoundsAccumulator bounds;
  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    const size_t n = mesh::SplitFields(line, f, 4);
    // The bounds pass reads in double precision and narrows.
    tri::Vertex v;
    if (!VertexLine<double>(f, n, o.File, lines.LineNumber(), line, v)) continue;
    bounds.Add(v);
  }
  bounds.ApplyTo(*o.Boundary);
  if (lines.ReadError()) {
    mlog::Add("STL", mlog::kError, "File could not be read to its end", o.File);
  }
}

}  // namespace zorv::stl
