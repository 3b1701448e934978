#include <algorithm>
#include <thread>
#include <vector>

#include "threed/preview/gl/context.h"
#include "threed/tri/tris.h"

namespace zorv::gl {

RasterizeInfo Context::DrawTriangles(const tri::Tris& tris) {
  const size_t n = std::max(1u, std::thread::hardware_concurrency());
  // The announced count may differ from what the store holds (a facet with
  // too few corners counts without storing a triangle), so both bound the
  // loop: no index beyond the store is ever read.
  const size_t count = std::min<size_t>(tris.TriCount, tris.Len());
  const uint32_t* ids = tris.T.data();
  const tri::Vertex* v = tris.V.data();
  const size_t vertices = tris.V.size();

  std::vector<RasterizeInfo> reports(n);
  bool stopped = false;
  {
    std::vector<std::jthread> workers;
    workers.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      if (IsTerminated()) {
        stopped = true;
        break;
      }
      workers.emplace_back([this, k, n, count, ids, v, vertices, &reports] {
        RasterizeInfo sum;
        for (size_t i = k; i < count; i += n) {
          if (IsTerminated()) break;
          const uint32_t a = ids[3 * i], b = ids[3 * i + 1], c = ids[3 * i + 2];
          if (a >= vertices || b >= vertices || c >= vertices) continue;
          sum = sum.Add(DrawTriangle(v[a], v[b], v[c]));
        }
        reports[k] = sum;
      });
    }
    // The workers are joined here, stopped or not: none of them may touch
    // the store or the buffers once this call has returned.
  }
  if (stopped) return {};
  RasterizeInfo total;
  for (const RasterizeInfo& r : reports) total = total.Add(r);
  return total;
}

}  // namespace zorv::gl
