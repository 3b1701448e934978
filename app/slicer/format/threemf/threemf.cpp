/*
 * Adapts ReadPackage to the engine: SliceRender gives the engine Info as the bounds pass and Parse
 * as the load pass, and each pass reads the whole package again through read. Any read error sets
 * problem_ and leaves no model: Info then skips the bounds, and Parse empties the triangle store
 * and returns null.
 */
#include "slicer/format/threemf/threemf.h"

#include <memory>
#include <string_view>

#include "compress/zip_reader.h"
#include "mlog/log.h"
#include "threed/mesh/bounds_accumulator.h"
#include "threed/mesh/load_report.h"

namespace zorv::threemf {
namespace {

constexpr const char* kModule = "3MF";

tri::Vertex Narrow(const double p[3]) {
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

}  // namespace

std::pair<bool, int64_t> THREEMF::SliceRender(const std::string& type) {
  return e_.SliceFile(
      type, [this] { Info(); }, [this](float zFrom, float zTo) { return Parse(zFrom, zTo); });
}

Error THREEMF::read(const TriangleSink& sink) {
  const format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  // Input held in Data is read from memory; otherwise File is opened.
  auto [zip, err] = o.Data.empty() ? compress::ZipReader::Open(o.File)
                                   : compress::ZipReader::OpenMemory(o.Data, o.File);
  if (err) return Error(o.File + " is not a 3MF file: it cannot be opened as a ZIP archive (" +
                        err.message() + ")");
  auto [stats, rerr] = ReadPackage(zip, sink, limits_);
  if (rerr) return rerr;
  mlog::Add(kModule, mlog::kNotice, "3MF package read", o.File, "model parts", stats.Parts,
            "build items", stats.Items, "triangles", stats.Triangles);
  return Error();
}

void THREEMF::Info() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  mesh::BoundsAccumulator bounds;
  // Only measures: the sink narrows each vertex to float for the bounds and stores nothing.
  if (auto err = read([&](const double a[3], const double b[3], const double c[3]) {
        bounds.Add(Narrow(a));
        bounds.Add(Narrow(b));
        bounds.Add(Narrow(c));
      })) {
    problem_ = err.message();
    mlog::Add(kModule, mlog::kError, "3MF Problem", problem_);
    return;
  }
  bounds.ApplyTo(*o.Boundary);
  o.UpdateLayerCount();
}

tri::Tris* THREEMF::Parse(float /*zFrom*/, float /*zTo*/) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  tri::Tris& t = e_.Mesh.Tris;
  if (!o.Boundary) o.Boundary = std::make_shared<boundary::Boundaries>();
  mlog::Add(kModule, mlog::kNotice, "Start Reading 3MF File");
  t.Reset();
  mesh::BoundsAccumulator bounds;
  mesh::LoadReport report;
  const Error err = read([&](const double a[3], const double b[3], const double c[3]) {
    const tri::Vertex va = Narrow(a), vb = Narrow(b), vc = Narrow(c);
    // TriCount counts every triangle read, including those whose vertices the bounds refuse; only
    // accepted ones are inserted, and the rest are tallied in the report.
    ++t.TriCount;
    // All three go into the bounds, whatever the first ones say.
    const bool okA = bounds.Add(va), okB = bounds.Add(vb), okC = bounds.Add(vc);
    const bool ok = okA && okB && okC;
    if (ok) {
      t.InsertTri(va, vb, vc);
    } else {
      ++report.invalidTriangles;
    }
  });
  if (err) {
    // A package read in part is no model to slice.
    problem_ = err.message();
    mlog::Add(kModule, mlog::kError, "3MF Problem", problem_);
    // Partial triangles are discarded, and the store is still finalized before null is returned.
    t.Reset();
    t.Finalized();
    return nullptr;
  }
  // Bounds and layer count are updated only for a fully read package.
  bounds.ApplyTo(*o.Boundary);
  report.Log(kModule, o.File);
  o.UpdateLayerCount();
  t.Finalized();
  return &t;
}

}  // namespace zorv::threemf
