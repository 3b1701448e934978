#pragma once

#include <cstdint>

namespace zorv::gl {

// What drawing did: pixels that lay inside a drawn triangle and inside the
// buffer, and of those the ones that passed the depth test with a colour that
// was not discarded.
struct RasterizeInfo {
  uint64_t TotalPixels = 0;
  uint64_t UpdatedPixels = 0;

  RasterizeInfo Add(RasterizeInfo o) const {
    return {TotalPixels + o.TotalPixels, UpdatedPixels + o.UpdatedPixels};
  }
};

}  // namespace zorv::gl
