#include "hw/monitor/mem_usage.h"

#include <cmath>
#include <thread>

#include "hw/monitor/stat.h"
#include "mlog/log.h"

namespace zorv::monitor {

BandEstimate MemUsageEst(const format::Options& o, int64_t memTotalMB, int64_t processors) {
  const BandEstimate unchanged{0, o.Hatching};
  if (memTotalMB < 200) return unchanged;

  // Megabytes per frame, rounded up by one.
  const int64_t perFrame = o.PHeight * o.PWidth * 4 / 1024 / 1024 + 1;
  const int64_t perWorkers = processors * perFrame;
  int64_t free = memTotalMB - perWorkers - 100;
  if (o.BarrelFactor > 0) free -= perWorkers;  // the distortion pass holds a second frame
  if (!o.IgnoreMask) free -= perWorkers;       // and so does the mask

  uint8_t hatching = o.Hatching;
  if (hatching != 0) {
    // Hatching keeps the capped layers above and below in memory.
    const int64_t hatchFrames = (o.HatchingTopCap + o.HatchingBottomCap + 1) * perFrame;
    // Negative caps would make the figure meaningless (or a division by
    // zero); such a job is not charged for hatching.
    if (hatchFrames > 0) {
      if (free / hatchFrames < 3) {
        mlog::Add("Slicer", mlog::kError,
                  "You do not have enough memory to hatch/hollow the STL file. Hatching/Hollowing "
                  "has been disabled.");
        hatching = 0;
      } else {
        free -= hatchFrames;
      }
    }
  }
  if (free < 0) return {0, hatching};

  const float ratio =
      static_cast<float>(o.FileSize) / 1024.0f / 1024.0f / static_cast<float>(free) + 0.1f;
  // With nothing left (free == 0) the ratio is infinite or undefined; no
  // band count can be formed from it.
  if (!std::isfinite(ratio)) return unchanged;
  const int64_t r = static_cast<int64_t>(std::floor(ratio));
  if (r < 2) return unchanged;

  const int64_t bands = r + 1;
  mlog::Add("Slicer", mlog::kError, "You do not have enough memory to process STL in memory.",
            o.File, bands,
            "STL processing will be slower than normal. Use remote slicer feature if you want "
            "faster STL processing.");
  return {bands, hatching};
}

BandEstimate MemUsageEst(const format::Options& options) {
  return MemUsageEst(options, Stat().MemTotal,
                     static_cast<int64_t>(std::thread::hardware_concurrency()));
}

}  // namespace zorv::monitor
