#include "slicer/format/obj/obj.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "base/input_error.h"
#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/face_triangulation.h"
#include "threed/mesh/fields.h"
#include "threed/mesh/line_scanner.h"
#include "threed/mesh/load_report.h"

namespace zorv::obj {
namespace {

[[noreturn]] void Refuse(const std::string& file, uint64_t line, const std::string& what) {
  throw InputError(file + " line " + std::to_string(line) + ": " + what);
}

// Splits a line into its white-space separated fields (kept in out, whose
// capacity is reused line after line).
void Fields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::string_view f[8];
  for (;;) {
    const size_t n = mesh::SplitFields(line, f, 8);
    if (n <= 8) {
      out.insert(out.end(), f, f + n);
      return;
    }
    // More than eight: keep seven and go on from the eighth.
    out.insert(out.end(), f, f + 7);
    line = line.substr(static_cast<size_t>(f[7].data() - line.data()));
  }
}

// A face corner "n", "n/t", "n//m" or "n/t/m" as a position index from 0:
// n counts from 1, and a negative n counts back from the last vertex read
// so far (-1 is that vertex). -1 when the corner names no vertex there is.
int64_t CornerIndex(std::string_view field, size_t positions) {
  const size_t slash = field.find('/');
  int64_t n = 0;
  if (!mesh::ParseInt64(field.substr(0, slash), n) || n == 0) return -1;
  const int64_t count = static_cast<int64_t>(positions);
  const int64_t i = n > 0 ? n - 1 : count + n;
  return i >= 0 && i < count ? i : -1;
}

// Reads the OBJ lines from where the source stands into t.
void Load(format::JobState& job, tri::Tris& t) {
  format::Options& o = job.Record;
  mlog::Add("OBJ", mlog::kNotice, "Start Reading ASCII OBJ File");
  t.Reset();
  mesh::LineScanner lines(job.R);
  mesh::BoundsAccumulator bounds;
  mesh::LoadReport report;

  struct Position {
    tri::Vertex v;
    bool finite;
  };
  std::vector<Position> positions;  // in file order

  std::string_view line;
  std::vector<std::string_view> f;
  std::vector<tri::Vertex> corners;
  std::vector<std::array<uint32_t, 3>> triangles;
  while (lines.Next(line)) {
    Fields(line, f);
    if (f.empty()) continue;
    if (f[0] == "v") {
      // "v x y z" with an optional weight or colour after it.
      float x, y, z;
      if (f.size() < 4 || !mesh::ParseFloat32(f[1], x) || !mesh::ParseFloat32(f[2], y) ||
          !mesh::ParseFloat32(f[3], z)) {
        Refuse(o.File, lines.LineNumber(), "a vertex needs three numbers: \"" + mesh::Excerpt(line) + "\"");
      }
      const tri::Vertex v{x, y, z};
      positions.push_back({v, bounds.Add(v)});
    } else if (f[0] == "f") {
      if (f.size() < 4) {
        Refuse(o.File, lines.LineNumber(), "a face needs at least three corners: \"" + mesh::Excerpt(line) + "\"");
      }
      corners.clear();
      bool allFinite = true;
      for (size_t k = 1; k < f.size(); ++k) {
        const int64_t i = CornerIndex(f[k], positions.size());
        if (i < 0) {
          Refuse(o.File, lines.LineNumber(),
                 "face corner \"" + std::string(f[k]) + "\" names no vertex (" +
                     std::to_string(positions.size()) + " read so far)");
        }
        const Position& p = positions[static_cast<size_t>(i)];
        corners.push_back(p.v);
        allFinite = allFinite && p.finite;
      }
      triangles.clear();
      if (!mesh::TriangulateFace(corners, triangles)) {
        Refuse(o.File, lines.LineNumber(),
               "a face of " + std::to_string(corners.size()) +
                   " corners that is not convex is too large to cut into triangles (at most " +
                   std::to_string(mesh::kMaxCutCorners) + ")");
      }
      for (const auto& c : triangles) {
        ++t.TriCount;
        if (allFinite) {
          t.InsertTri(corners[c[0]], corners[c[1]], corners[c[2]]);
        } else {
          ++report.invalidTriangles;
        }
      }
    }
  }
  bounds.ApplyTo(*o.Boundary);
  report.longLines = lines.SkippedLongLines();
  report.readError = lines.ReadError();
  report.Log("OBJ", o.File);
}

}  // namespace

std::pair<bool, int64_t> OBJ::SliceRender(const std::string& type) {
  return e_.SliceFile(
      type, [this] { Info(); }, [this](float zFrom, float zTo) { return Parse(zFrom, zTo); });
}

void OBJ::Info() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  if (auto err = job.OpenFile()) {
    mlog::Add("OBJ", mlog::kError, "OBJ Problem", err, o.File);
    return;
  }
  mesh::LineScanner lines(job.R);
  mesh::BoundsAccumulator bounds;
  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    const size_t n = mesh::SplitFields(line, f, 4);
    // The bounds pass counts lines of exactly four fields, read in double
    // precision; the load refuses any other vertex line.
    if (n != 4 || f[0] != "v") continue;
    double x, y, z;
    if (!mesh::ParseFloat64(f[1], x) || !mesh::ParseFloat64(f[2], y) ||
        !mesh::ParseFloat64(f[3], z)) {
      Refuse(o.File, lines.LineNumber(), "a vertex needs three numbers: \"" + mesh::Excerpt(line) + "\"");
    }
    bounds.Add({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  }
  bounds.ApplyTo(*o.Boundary);
  if (lines.ReadError()) {
    mlog::Add("OBJ", mlog::kError, "File could not be read to its end", o.File);
  }
  o.UpdateLayerCount();
  job.CloseFile();
}

tri::Tris* OBJ::Parse(float /*zFrom*/, float /*zTo*/) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  tri::Tris& t = e_.Mesh.Tris;
  const bool held = job.OFile != nullptr || !o.Data.empty();
  if (held) {
    // Data that nobody has opened yet is read from its start.
    if (!job.R.Valid()) job.ResetFile();
  } else if (auto err = job.OpenFile()) {
    mlog::Add("OBJ", mlog::kError, "File problem", err, o.File);
    return &t;
  }
  if (!o.Boundary) o.Boundary = std::make_shared<boundary::Boundaries>();
  Load(job, t);
  o.UpdateLayerCount();
  t.Finalized();
  if (!held) job.CloseFile();
  return &t;
}

}  // namespace zorv::obj
