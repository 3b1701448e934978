#include "zorvslicer/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mlog/log.h"

namespace zorv::zorvslicer {
namespace {

TEST(ProgressText, DoneTotalRateAndTimeLeft) {
  EXPECT_EQ(ProgressText(0, 500, 0), "layer 0/500");
  EXPECT_EQ(ProgressText(100, 500, 4), "layer 100/500, 25.0 layers/s, 16 s left");
  EXPECT_EQ(ProgressText(500, 500, 10), "layer 500/500, 50.0 layers/s, 0 s left");
  EXPECT_EQ(ProgressText(1, 3, 0.3), "layer 1/3, 3.3 layers/s, 1 s left");
}

TEST(SummaryText, LayersFaultyAndTime) {
  EXPECT_EQ(SummaryText(500, 2, 12.44), "500 layers, 2 faulty, 12.4 s");
}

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
  EXPECT_NE(out.find("\r\033[Klayer 1/4", logged), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[Klayer 4/4"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST(ProgressLine, DisabledWritesNothingAndLeavesTheLogAlone) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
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
