/*
 * Logs one entry per kind of damage a mesh load recorded, errors before warnings, each carrying
 * the file path; counters left at zero produce no entry, so a clean load logs nothing.
 */
#include "threed/mesh/load_report.h"

#include "mlog/log.h"

namespace zorv::mesh {

void LoadReport::Log(std::string_view module, const std::string& path) const {
  if (readError) mlog::Add(module, mlog::kError, "File could not be read to its end", path);
  if (invalidTriangles > 0) {
    mlog::Add(module, mlog::kWarning, "Triangles with NaN or infinite coordinates were skipped",
              invalidTriangles, path);
  }
  if (longLines > 0) {
    mlog::Add(module, mlog::kWarning, "Lines too long to be read were skipped", longLines, path);
  }
  if (badFaces > 0) {
    mlog::Add(module, mlog::kWarning, "Faces naming a missing vertex were skipped", badFaces,
              path);
  }
}

}  // namespace zorv::mesh
