#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mlog/log.h"
#include "slicer/renderer/img/save.h"
#include "temp_dir.h"

namespace zorv::img {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Counts the "Break wait limit" records the log keeps.
int breakRecords() {
  int n = 0;
  for (const std::string& e : mlog::Log().Entries()) {
    if (e.find("\"module\":\"Image\",\"level\":\"Error\",\"msg\":\"Break wait limit\"") !=
        std::string::npos) {
      ++n;
    }
  }
  return n;
}

TEST(WaitForTest, ExistingFileReturnsWithoutAPause) {
  TempDir dir;
  testing::WriteFile(dir / "1.png", {1});
  int pauses = 0;
  EXPECT_TRUE(WaitFor(dir / "1.png", [&pauses] { ++pauses; }));
  EXPECT_EQ(pauses, 0);
  // The plain form too: with pauses of a minute, it returns only without one.
  EXPECT_TRUE(WaitFor(dir / "1.png", 60s));
}

// A file made during a pause is seen at the check right after it, whichever
// pause that is.
TEST(WaitForTest, FileCreatedLaterIsSeenAtTheNextCheck) {
  TempDir dir;
  for (int madeAt : {1, 3, 999}) {
    const std::string path = dir / (std::to_string(madeAt) + ".png");
    const int before = breakRecords();
    int pauses = 0;
    const bool found = WaitFor(path, [&] {
      if (++pauses == madeAt) testing::WriteFile(path, {1});
    });
    EXPECT_TRUE(found) << madeAt;
    EXPECT_EQ(pauses, madeAt);
    EXPECT_EQ(breakRecords(), before) << madeAt;
  }
}

TEST(WaitForTest, GivesUpAfter999PausesAndLogs) {
  TempDir dir;
  const std::string want =
      R"({"Layer":"0","module":"Image","level":"Error","msg":"Break wait limit"})";
  for (bool counted : {true, false}) {
    const int before = breakRecords();
    std::vector<std::string> printed;
    mlog::Log().SetSink([&printed](std::string_view line) { printed.emplace_back(line); });
    int pauses = 0;
    const bool found = counted ? WaitFor(dir / "never.png", [&pauses] { ++pauses; })
                               : WaitFor(dir / "never.png", 1ms);
    mlog::Log().SetSink(nullptr);
    EXPECT_FALSE(found);
    if (counted) {
      EXPECT_EQ(pauses, 999);
    }
    EXPECT_EQ(breakRecords(), before + 1);
    EXPECT_EQ(printed, std::vector<std::string>{want});
  }
}

TEST(WaitForTest, FileAppearingWhileWaitingWithShortPausesIsFound) {
  TempDir dir;
  const std::string path = dir / "3.png";
  const int before = breakRecords();
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);  // most likely while the waiter pauses
    testing::WriteFile(path, {1});
  });
  EXPECT_TRUE(WaitFor(path, 1ms));
  writer.join();
  EXPECT_EQ(breakRecords(), before);
}

}  // namespace
}  // namespace zorv::img
