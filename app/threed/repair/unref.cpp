#include <string>

#include "mlog/log.h"
#include "threed/repair/fixer.h"

namespace zorv::repair {

Error Fixer::DelPnt(uint32_t v, RefLists& refs) {
  if (refs.size() != mesh.V.size()) return Error("vertex buffer length mismatch");
  if (mesh.V.empty()) return {};
  const size_t last = mesh.V.size() - 1;
  if (v > last) return Error("vertex " + std::to_string(v) + " is beyond the vertex list");
  mesh.V[v] = mesh.V[last];
  mesh.V.pop_back();
  for (uint32_t j : refs.List(last)) {
    // A facet that carries the id twice is listed twice; each visit moves
    // one of its corners.
    bool found = false;
    for (size_t k = 0; k < 3 && !found; ++k) {
      uint32_t& id = mesh.T[3 * static_cast<size_t>(j) + k];
      if (id == last) {
        id = v;
        found = true;
      }
    }
    if (!found) return Error("this triangle is expected to contain the last vertex but it doesn't");
  }
  refs.MoveLastTo(v);
  return {};
}

Error Fixer::DelUnrefPnts() {
  mlog::Add("Repair", mlog::kNotice, "Start deleting unreferenced points");
  RefLists refs;
  const size_t ids = 3 * static_cast<size_t>(FacetCount());
  if (!refs.Build({mesh.T.data(), ids}, mesh.V.size())) {
    return Error("a facet refers to a vertex beyond the vertex list");
  }
  uint32_t v = 0;
  while (v < refs.size()) {
    if (refs.Empty(v)) {
      // The last vertex moves into place v, which is then examined again.
      if (auto err = DelPnt(v, refs)) return err;
      continue;
    }
    ++v;
  }
  mlog::Add("Repair", mlog::kNotice, "End deleting unreferenced points");
  return {};
}

}  // namespace zorv::repair
