#include "slicer/format/obj/obj.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/fields.h"
#include "threed/mesh/line_scanner.h"
#include "threed/mesh/load_report.h"

namespace zorv::obj {
namespace {

// A face corner "n", "n/t", "n//m" or "n/t/m": the position number n, or 0
// when the text before the first slash is not a whole decimal number.
int64_t CornerIndex(std::string_view field) {
  const size_t slash = field.find('/');
  int64_t n = 0;
  if (!mesh::ParseInt64(field.substr(0, slash), n)) return 0;
  return n;
}

// Reads the OBJ lines from where the source stands into t.
void Load(format::Options& o, tri::Tris& t) {
  mlog::Add("OBJ", mlog::kNotice, "Start Reading ASCII OBJ File");
  t.Reset();
  mesh::LineScanner lines(o.R);
  mesh::BoundsAccumulator bounds;
  mesh::LoadReport report;

  struct Position {
    tri::Vertex v;
    bool finite;
  };
  std::vector<Position> positions;  // numbered from 1 in file order

  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    const size_t n = mesh::SplitFields(line, f, 4);
    if (n < 4) continue;  // also blank lines and short "v" or "f" lines
    if (f[0] == "v") {
      const tri::Vertex v{mesh::Float32Or0(f[1]), mesh::Float32Or0(f[2]),
                          mesh::Float32Or0(f[3])};
      positions.push_back({v, bounds.Add(v)});
    } else if (f[0] == "f") {
      // Only the first three corners count: a polygon gives one triangle.
      std::array<const Position*, 3> c{};
      bool named = true;
      for (size_t k = 0; k < 3; ++k) {
        const int64_t i = CornerIndex(f[k + 1]);
        if (i < 1 || static_cast<uint64_t>(i) > positions.size()) {
          named = false;
          break;
        }
        c[k] = &positions[static_cast<size_t>(i - 1)];
      }
      if (!named) {
        ++report.badFaces;
        continue;
      }
      ++t.TriCount;
      if (c[0]->finite && c[1]->finite && c[2]->finite) {
        t.InsertTri(c[0]->v, c[1]->v, c[2]->v);
      } else {
        ++report.invalidTriangles;
      }
    }
  }
  bounds.ApplyTo(*o.Boundary);
  report.longLines = lines.SkippedLongLines();
  report.readError = lines.ReadError();
  report.Log("OBJ", o.File);
}

}  // namespace

const std::string& OBJ::FilePath() const { return e_.Mesh.Options.FilePath(); }
bool OBJ::IsKilled() const { return e_.Mesh.Options.IsKilled(); }
void OBJ::Kill() { e_.Mesh.Options.Kill(); }
void OBJ::Pause() { e_.Mesh.Options.Pause(); }
void OBJ::Resume() { e_.Mesh.Options.Resume(); }

std::pair<bool, int64_t> OBJ::SliceRender(const std::string& type) {
  return e_.SliceFile(
      type, [this] { Info(); }, [this](float zFrom, float zTo) { return Parse(zFrom, zTo); });
}

void OBJ::Info() {
  format::Options& o = e_.Mesh.Options;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  if (auto err = o.OpenFile()) {
    mlog::Add("OBJ", mlog::kError, "OBJ Problem", err, o.File);
    return;
  }
  mesh::LineScanner lines(o.R);
  mesh::BoundsAccumulator bounds;
  std::string_view line;
  std::string_view f[4];
  while (lines.Next(line)) {
    if (mesh::SplitFields(line, f, 4) != 4 || f[0] != "v") continue;
    bounds.Add({mesh::Float64Or0(f[1]), mesh::Float64Or0(f[2]), mesh::Float64Or0(f[3])});
  }
  bounds.ApplyTo(*o.Boundary);
  if (lines.ReadError()) {
    mlog::Add("OBJ", mlog::kError, "File could not be read to its end", o.File);
  }
  o.UpdateLayerCount();
  o.CloseFile();
}

tri::Tris* OBJ::Parse(float /*zFrom*/, float /*zTo*/) {
  format::Options& o = e_.Mesh.Options;
  tri::Tris& t = e_.Mesh.Tris;
  const bool held = o.OFile != nullptr || !o.Data.empty();
  if (held) {
    // Data that nobody has opened yet is read from its start.
    if (!o.R.Valid()) o.ResetFile();
  } else if (auto err = o.OpenFile()) {
    mlog::Add("OBJ", mlog::kError, "File problem", err, o.File);
    return &t;
  }
  if (!o.Boundary) o.Boundary = std::make_shared<boundary::Boundaries>();
  Load(o, t);
  o.UpdateLayerCount();
  t.Finalized();
  if (!held) o.CloseFile();
  return &t;
}

}  // namespace zorv::obj
