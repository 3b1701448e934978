#include "hw/monitor/mem_usage.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/monitor/stat.h"
#include "mlog/log.h"

namespace zorv::monitor {
namespace {

constexpr int64_t kMB = 1024 * 1024;

using test::LogCapture;

// A 3840 x 2160 frame is 31.6 MB, counted as 32 MB; with 2 workers the
// frames take 64 MB, and 1000 MB of memory leave 1000 - 64 - 100 = 836 MB,
// less another 64 MB for the mask (772 MB).
void FourKJob(format::Options& o) {
  o.File = "big.stl";
  o.PWidth = 3840;
  o.PHeight = 2160;
}

TEST(MemUsageEst, TableOfCases) {
  struct Case {
    const char* name;
    int64_t mem;
    bool ignoreMask;
    double barrel;
    uint8_t hatching;
    int64_t topCap, bottomCap;
    double fileMB;
    int64_t bands;
    uint8_t hatchingOut;
  };
  const Case cases[] = {
      {"no memory figure", 0, false, 0, 1, 0, 0, 1e6, 0, 1},
      {"just under 200 MB", 199, false, 0, 0, 0, 0, 1e6, 0, 0},
      // 772 MB free: 2.5 * 772 MB gives r = floor(2.6) = 2, so 3 bands.
      {"mask counted", 1000, false, 0, 0, 0, 0, 772 * 2.5, 3, 0},
      // r = floor(1.85 + 0.1) = 1: no bands.
      {"one band is none", 1000, false, 0, 0, 0, 0, 772 * 1.85, 0, 0},
      // Mask ignored: 836 MB free; 772 * 2.5 MB / 836 = 2.31 -> r 2 -> 3.
      {"mask ignored", 1000, true, 0, 0, 0, 0, 836 * 2.5, 3, 0},
      // The same file with the mask counted would give 3 bands (2.0 + 0.1).
      {"mask ignored, smaller file", 1000, true, 0, 0, 0, 0, 772 * 2.0, 0, 0},
      {"mask counted, smaller file", 1000, false, 0, 0, 0, 0, 772 * 2.0, 3, 0},
      // Barrel: 772 - 64 = 708 MB; 708 * 4 MB -> r = 4 -> 5 bands.
      {"barrel counted", 1000, false, 0.5, 0, 0, 0, 708 * 4.0, 5, 0},
      // Hatching with no caps: 32 MB more, 740 MB left; 740 * 3 MB -> 4 bands.
      {"hatching fits", 1000, false, 0, 1, 0, 0, 740 * 3.0, 4, 1},
      // Caps of 10 + 10: 21 frames = 672 MB, 772 / 672 = 1 < 3: hatching is
      // switched off and the memory is not charged; 772 * 3 MB -> 4 bands.
      {"hatching switched off with a split", 1000, false, 0, 2, 10, 10, 772 * 3.0, 4, 0},
      // The switch-off only counts together with a split.
      {"hatching kept without a split", 1000, false, 0, 2, 10, 10, 10, 0, 2},
  };
  for (const Case& k : cases) {
    format::Options o;
    FourKJob(o);
    o.IgnoreMask = k.ignoreMask;
    o.BarrelFactor = k.barrel;
    o.Hatching = k.hatching;
    o.HatchingTopCap = k.topCap;
    o.HatchingBottomCap = k.bottomCap;
    o.FileSize = static_cast<int64_t>(k.fileMB * kMB);
    LogCapture log;
    const BandEstimate est = MemUsageEst(o, k.mem, 2);
    EXPECT_EQ(est.Bands, k.bands) << k.name;
    EXPECT_EQ(est.Hatching, k.hatchingOut) << k.name;
    EXPECT_EQ(log.Has("You do not have enough memory to process STL in memory. big.stl " +
                      std::to_string(k.bands) +
                      " STL processing will be slower than normal."),
              k.bands > 0)
        << k.name;
  }
}

TEST(MemUsageEst, HatchingSwitchOffIsLogged) {
  format::Options o;
  FourKJob(o);
  o.Hatching = 1;
  o.HatchingTopCap = 10;
  o.HatchingBottomCap = 10;
  LogCapture log;
  (void)MemUsageEst(o, 1000, 2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.Has("\"module\":\"Slicer\",\"level\":\"Error\",\"msg\":\"You do not have enough "
                      "memory to hatch/hollow the STL file. Hatching/Hollowing has been "
                      "disabled.\""))
      << log.lines[0];
}

// When the frames alone do not fit, no bands are made, but a hatching
// switch-off already decided stays in force.
TEST(MemUsageEst, NegativeRemainderGivesNoBandsAndKeepsTheSwitchOff) {
  format::Options o;
  o.PWidth = 8000;
  o.PHeight = 8000;  // 245 MB per frame
  o.Hatching = 1;
  o.FileSize = 1000 * kMB;
  LogCapture log;
  const BandEstimate est = MemUsageEst(o, 300, 2);
  EXPECT_EQ(est.Bands, 0);
  EXPECT_EQ(est.Hatching, 0);
}

TEST(MemUsageEst, NothingLeftGivesNoBands) {
  format::Options o;
  o.PWidth = 1024;
  o.PHeight = 256 * 99;  // 99 MB, counted as 100 MB
  o.IgnoreMask = true;
  o.FileSize = 500 * kMB;
  // 2 workers: 300 - 200 - 100 leaves exactly 0.
  const BandEstimate est = MemUsageEst(o, 300, 2);
  EXPECT_EQ(est.Bands, 0);
  o.FileSize = 0;
  EXPECT_EQ(MemUsageEst(o, 300, 2).Bands, 0);
  // One megabyte more leaves 1 MB: 500 MB of mesh then needs 501 bands.
  o.FileSize = 500 * kMB;
  EXPECT_EQ(MemUsageEst(o, 301, 2).Bands, 501);
}

TEST(MemUsageEst, NegativeCapsDoNotDivideByZero) {
  format::Options o;
  FourKJob(o);
  o.Hatching = 1;
  o.HatchingTopCap = -1;
  o.HatchingBottomCap = 0;
  o.FileSize = 772 * 3 * kMB;
  const BandEstimate est = MemUsageEst(o, 1000, 2);
  EXPECT_EQ(est.Bands, 4);
  EXPECT_EQ(est.Hatching, 1);
}

// This program never samples the system: the process-wide figure is 0 and
// the estimate never splits a job.
TEST(MemUsageEst, ProcessFigureReadsZeroSoNoBands) {
  EXPECT_EQ(Stat().MemTotal, 0);
  format::Options o;
  FourKJob(o);
  o.Hatching = 2;
  o.FileSize = int64_t{1} << 40;
  const BandEstimate est = MemUsageEst(o);
  EXPECT_EQ(est.Bands, 0);
  EXPECT_EQ(est.Hatching, 2);
}

}  // namespace
}  // namespace zorv::monitor
