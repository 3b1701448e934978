/*
 * Hooks STL loading into the engine's slice-and-render driver. Info runs a bounds-only pass, and
 * Parse loads the triangles for a height band. Both choose binary or ASCII reading from the first
 * bytes, which IsBinary consumes, so the reader must stand at the file start before either check.
 */
#include "slicer/format/stl/stl.h"

#include <memory>

#include "mlog/log.h"
#include "slicer/format/stl/ascii.h"
#include "slicer/format/stl/binary.h"
#include "slicer/format/stl/detect.h"

namespace zorv::stl {

std::pair<bool, int64_t> STL::SliceRender(const std::string& type) {
  return e_.SliceFile(
      type, [this] { Info(); }, [this](float zFrom, float zTo) { return Parse(zFrom, zTo); });
}

void STL::Info() {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  // A fresh box per pass, so bounds from an earlier run never widen this one.
  o.Boundary = std::make_shared<boundary::Boundaries>();
  if (auto err = job.OpenFile()) {
    mlog::Add("STL", mlog::kError, "STL Problem", err, o.File);
    return;
  }
  if (IsBinary(job.R)) {
    ScanBinary(job);
  } else {
    ScanASCII(job);
  }
  o.UpdateLayerCount();
  job.CloseFile();
}

tri::Tris* STL::Parse(float zFrom, float zTo) {
  format::JobState& job = e_.Mesh.Job;
  format::Options& o = job.Record;
  tri::Tris& t = e_.Mesh.Tris;
  // Input already open or held in memory is rewound, not reopened, and stays open afterwards for
  // further Parse calls.
  const bool held = job.OFile != nullptr || !o.Data.empty();
  if (held) {
    job.ResetFile();
  } else if (auto err = job.OpenFile()) {
    mlog::Add("STL", mlog::kError, "STL Problem", err, o.File);
    // On an open failure the store comes back as it was, never null.
    return &t;
  }
  if (!o.Boundary) o.Boundary = std::make_shared<boundary::Boundaries>();

  if (IsBinary(job.R)) {
    LoadBinary(job, t, zFrom, zTo);
  } else {
    LoadASCII(job, t);
  }
  o.UpdateLayerCount();
  t.Finalized();
  if (!held) job.CloseFile();
  return &t;
}

}  // namespace zorv::stl
