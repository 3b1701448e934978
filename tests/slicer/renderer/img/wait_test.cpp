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

TEST(WaitForTest, ExistingFileReturnsAtOnce) {
  TempDir dir;
  testing::WriteFile(dir / "1.png", {1});
  // With pauses of a minute, returning at all within the test's time shows
  // that no pause was taken, however loaded the machine is.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor(dir / "1.png", 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(WaitForTest, FileCreatedLaterIsSeenAtTheNextCheck) {
  TempDir dir;
  const std::string path = dir / "2.png";
  std::thread writer([&] {
    std::this_thread::sleep_for(250ms);
    testing::WriteFile(path, {1});
  });
  const auto start = std::chrono::steady_clock::now();
  const bool found = WaitFor(path);
  const auto waited = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_TRUE(found);
  // Seen at the check after the third pause of 100 ms.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 2s);
}

TEST(WaitForTest, GivesUpAfter999PausesAndLogs) {
  TempDir dir;
  const int before = breakRecords();
  std::vector<std::string> printed;
  mlog::Log().SetSink([&printed](std::string_view line) { printed.emplace_back(line); });
  const auto start = std::chrono::steady_clock::now();
  const bool found = WaitFor(dir / "never.png", 1ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  mlog::Log().SetSink(nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(breakRecords(), before + 1);
  const std::string want =
      R"({"Layer":"0","module":"Image","level":"Error","msg":"Break wait limit"})";
  EXPECT_EQ(printed, std::vector<std::string>{want});
  // 999 pauses of at least 1 ms each, not one more or less than a few.
  EXPECT_GE(waited, 999ms);
  EXPECT_LT(waited, 10s);
}

TEST(WaitForTest, FileAppearingWhileWaitingWithShortPausesIsFound) {
  TempDir dir;
  const std::string path = dir / "3.png";
  const int before = breakRecords();
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    testing::WriteFile(path, {1});
  });
  EXPECT_TRUE(WaitFor(path, 1ms));
  writer.join();
  EXPECT_EQ(breakRecords(), before);
}

}  // namespace
}  // namespace zorv::img
