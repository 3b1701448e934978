/*
 * Tests the text the slicer prints while it works and when it is done: the progress string, the
 * job summary and durations. It also tests SummaryOf, which counts cured volume, faulty layers and
 * overhangs from format::Options, and ProgressLine, which draws onto a FILE and moves log records
 * above its line.
 */
#include "zorvslicer/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mlog/log.h"

namespace zorv::zorvslicer {
namespace {

TEST(ProgressText, DoneTotalRateAndTimeLeft) {
  // With no elapsed time, there is no rate and no time left.
  EXPECT_EQ(ProgressText(0, 500, 0), "layer 0/500");
  // 100 layers in 4 s is 25.0 layers/s; the 400 still to go take 16 s.
  EXPECT_EQ(ProgressText(100, 500, 4), "layer 100/500, 25.0 layers/s, 16 s left");
  EXPECT_EQ(ProgressText(500, 500, 10), "layer 500/500, 50.0 layers/s, 0 s left");
  // 1 / 0.3 gives 3.3 layers/s; the 2 layers left take about 0.6 s, shown as 1 s.
  EXPECT_EQ(ProgressText(1, 3, 0.3), "layer 1/3, 3.3 layers/s, 1 s left");
}

TEST(SummaryText, LayersFaultyVolumeOverhangsAndTime) {
  JobSummary s;
  s.Layers = 500;
  s.Faulty = 2;
  s.VolumeMl = 12.345;
  s.Seconds = 12.44;
  // 12.345 ml prints as 12.35 and 12.44 s as 12.4.
  EXPECT_EQ(SummaryText(s), "500 layers, 2 faulty, 12.35 ml, 12.4 s");
  s.Overhangs = {51, 52, 60};
  EXPECT_EQ(SummaryText(s), "500 layers, 2 faulty, 12.35 ml, 3 layers with overhangs: 51, 52, 60, 12.4 s");
  // With more than ten overhang layers, the first ten are listed and then "...".
  s.Overhangs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_NE(SummaryText(s).find("11 layers with overhangs: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ..."),
            std::string::npos);
  s.Overhangs.clear();
  s.MinThickness_um = 25;
  s.MaxThickness_um = 100;
  // The thickness range appears only once MaxThickness_um is set.
  EXPECT_EQ(SummaryText(s), "500 layers of 25-100 \u00b5m, 2 faulty, 12.35 ml, 12.4 s");
}

TEST(SummaryText, PrintTimeAndResinCostWhenKnown) {
  JobSummary s;
  s.Layers = 10;
  s.VolumeMl = 2;
  s.Seconds = 1;
  s.PrintSeconds = 7325;
  // 7325 s is 2 h 02 min 05 s; from one hour up, the seconds are dropped.
  EXPECT_EQ(SummaryText(s), "10 layers, 0 faulty, 2.00 ml, print 2 h 02 min, 1.0 s");
  s.ResinCost = 0.075;
  // A PrintSeconds of -1 leaves the print time out.
  s.PrintSeconds = -1;
  EXPECT_EQ(SummaryText(s), "10 layers, 0 faulty, 2.00 ml, resin cost 0.07, 1.0 s");
}

TEST(DurationText, SecondsMinutesHours) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 s"}, {59.4, "59 s"}, {59.6, "1 min 00 s"}, {754, "12 min 34 s"},
      {3599, "59 min 59 s"}, {3600, "1 h 00 min"}, {3629, "1 h 00 min"}, {3630, "1 h 01 min"},
      {100 * 3600 + 60, "100 h 01 min"}, {-5, "0 s"},
  };
  // 59.6 rounds to 60 and becomes a minute; 3629 and 3630 round to the nearest minute; negatives
  // show as 0 s.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

// Volume: each layer's cured area times its own height. Uniform layers of
// 0.1 mm; variable ones take the steps between their heights; a height the
// input gives wins over both.
TEST(SummaryOf, VolumeFromCuredAreasAndHeights) {
  format::Options o;
  o.Thickness = 100;
  o.LayerCount = 3;
  o.Area = std::make_shared<area::AreaStruct>();
  o.Area->Resize(3);
  for (auto& l : o.Area->Layers) l.TotalSolidArea = 999;  // contour areas do not count
  for (int64_t i = 1; i <= 3; ++i) o.Area->SetCured(i, 100);  // mm2
  o.FaultyLayers = {2, 2, 3};
  o.OverhangLayers = {3, 2};
  JobSummary s = SummaryOf(o, 1);
  // 3 layers × 100 mm² × 0.1 mm is 30 mm³, that is 0.03 ml.
  EXPECT_DOUBLE_EQ(s.VolumeMl, 3 * 100 * 0.1 / 1000);
  // Duplicate faulty layers count once; overhangs come back sorted and without duplicates.
  EXPECT_EQ(s.Faulty, 2);
  EXPECT_EQ(s.Overhangs, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(s.MaxThickness_um, 0);

  o.DynamicThickness = {0.05f, 0.15f, 0.25f};
  s = SummaryOf(o, 1);
  // Layer 1 takes its own height of 0.05; layers 2 and 3 take the steps of 0.1 between heights.
  EXPECT_NEAR(s.VolumeMl, (100 * 0.05 + 100 * 0.1 + 100 * 0.1) / 1000, 1e-6);
  EXPECT_NEAR(s.MinThickness_um, 50, 1e-3);
  EXPECT_NEAR(s.MaxThickness_um, 100, 1e-3);

  o.Area->SetHeight(2, 0.5);
  o.Area->SetCured(3, -1);  // never measured: a layer that was not drawn
  s = SummaryOf(o, 1);
  // Layer 2 uses the height that was set, 0.5; layer 3, with cured area -1, adds nothing: 5 + 50
  // mm³.
  EXPECT_NEAR(s.VolumeMl, (100 * 0.05 + 100 * 0.5) / 1000, 1e-6);
}

// Flushes and rewinds the file so that everything written to it can be read back.
std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(ProgressLine, LogRecordsGoAboveTheLine) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressLine line(f, true);
    line.AttachToLog();
    line.Update(1, 4);
    mlog::Add("Test", mlog::kError, "between layers");
    line.Update(4, 4);
    line.Finish();
  }
  const std::string out = Contents(f);
  std::fclose(f);
  // The record clears the line, is printed on a line of its own, and the
  // progress line comes back below it; the last layer always redraws; the
  // end leaves a finished line.
  const size_t record = out.find("\r\033[K");
  ASSERT_NE(record, std::string::npos);
  EXPECT_EQ(out.find("\r\033[Klayer 1/4"), 0u) << out;
  const size_t logged = out.find("\"msg\":\"between layers\"}\n");
  ASSERT_NE(logged, std::string::npos) << out;
  // After the record, layer 1/4 is drawn again below it.
  EXPECT_NE(out.find("\r\033[Klayer 1/4", logged), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[Klayer 4/4"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST(ProgressLine, DisabledWritesNothingAndLeavesTheLogAlone) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    // A disabled line writes nothing at all, even after AttachToLog.
    ProgressLine line(f, false);
    line.AttachToLog();
    line.Update(1, 2);
    line.Finish();
  }
  EXPECT_EQ(Contents(f), "");
  std::fclose(f);
}

}  // namespace
}  // namespace zorv::zorvslicer
