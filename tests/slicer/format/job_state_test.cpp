/*
 * Checks the job's input and run state held in o.State. This covers opening the model into the
 * BufferedReader R from memory or from a file, restarting and closing it, recording faulty and
 * failed layers from many threads, and the pause, resume and kill flags. JobInputTest gives each
 * test its own scratch folder. ReadAll rebuilds text from ReadLine, adding back a line feed only
 * after complete lines. OpenFile comes before any reads, ResetFile restarts R on the open source,
 * and StampRecord copies the run state into the job's plain fields.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>
#include <thread>
#include <atomic>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "slicer/format/job_state.h"
#include "test_job.h"

namespace zorv::format {
namespace {

namespace fs = std::filesystem;

// A scratch folder of its own per test, removed afterwards.
class JobInputTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("job_input_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  fs::path dir_;
};

// A final line with no line feed comes back without one, so the output matches the input byte for
// byte.
std::string ReadAll(BufferedReader& r) {
  std::string out, line;
  bool complete = false;
  while (r.ReadLine(line, complete)) {
    out += line;
    if (complete) out += '\n';
  }
  return out;
}

TEST_F(JobInputTest, DataInMemoryWinsOverFile) {
  test::Job o;
  o.File = Write("model.stl", "from file\n");
  o.Data = "from memory\nsecond";
  ASSERT_FALSE(o.State.OpenFile());
  // 18 is the length of the data in memory ("from memory" is 11 bytes, plus the line feed, plus
  // "second" at 6), not of the file.
  EXPECT_EQ(o.FileSize, 18);
  EXPECT_EQ(o.State.OFile, nullptr);
  EXPECT_EQ(ReadAll(o.State.R), "from memory\nsecond");
  // Restarting reads the data again from its start.
  o.State.ResetFile();
  EXPECT_EQ(ReadAll(o.State.R), "from memory\nsecond");
}

TEST_F(JobInputTest, OpensFileAndRecordsSize) {
  const std::string content = "solid a\nfacet\nendsolid a\n";
  test::Job o;
  o.File = Write("a.stl", content);
  EXPECT_EQ(o.File, o.File);
  ASSERT_FALSE(o.State.OpenFile());
  ASSERT_NE(o.State.OFile, nullptr);
  EXPECT_EQ(o.FileSize, static_cast<int64_t>(content.size()));
  EXPECT_EQ(ReadAll(o.State.R), content);

  // Restarting keeps the file position: rewinding is the reader's own step.
  o.State.ResetFile();
  // The earlier read left the file at its end, and the reset does not move it, so nothing is read
  // until the rewind.
  EXPECT_EQ(ReadAll(o.State.R), "");
  std::rewind(o.State.OFile);
  o.State.ResetFile();
  EXPECT_EQ(ReadAll(o.State.R), content);
}

TEST_F(JobInputTest, OpenErrorNamesFileAndKeepsReader) {
  test::Job o;
  o.Data.clear();
  o.State.R.ResetMemory("kept");
  // Values set beforehand, to show that a failed open changes neither FileSize nor the reader.
  o.FileSize = 99;
  o.File = (dir_ / "missing.stl").string();
  Error err = o.State.OpenFile();
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(o.File), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("No such file or directory"), std::string::npos) << err.message();
  EXPECT_EQ(o.State.OFile, nullptr);
  EXPECT_EQ(o.FileSize, 99);
  EXPECT_EQ(ReadAll(o.State.R), "kept");
}

TEST_F(JobInputTest, CloseFileReleasesEverything) {
  test::Job o;
  o.File = Write("b.stl", "abc\n");
  ASSERT_FALSE(o.State.OpenFile());
  // Data is set after the open so that CloseFile can be seen to clear it.
  o.Data = "left over";
  o.State.CloseFile();
  EXPECT_EQ(o.State.OFile, nullptr);
  EXPECT_TRUE(o.Data.empty());
  EXPECT_FALSE(o.State.R.Valid());
  // Nothing to restart on: the reader stays empty.
  o.State.ResetFile();
  EXPECT_FALSE(o.State.R.Valid());
  // Closing twice is harmless, and the file can be opened again.
  o.State.CloseFile();
  ASSERT_FALSE(o.State.OpenFile());
  EXPECT_EQ(ReadAll(o.State.R), "abc\n");
}

TEST_F(JobInputTest, OpeningAgainReplacesHandle) {
  test::Job o;
  o.File = Write("c.stl", "first\n");
  ASSERT_FALSE(o.State.OpenFile());
  o.File = Write("d.stl", "second file\n");
  ASSERT_FALSE(o.State.OpenFile());
  // 12 is the length of "second file\n": the second open replaces the size and the reader.
  EXPECT_EQ(o.FileSize, 12);
  EXPECT_EQ(ReadAll(o.State.R), "second file\n");
}

TEST_F(JobInputTest, FileSizeOfPath) {
  EXPECT_EQ(FileSize(Write("e.bin", std::string(12345, 'x'))), 12345);
  EXPECT_EQ(FileSize(Write("empty.bin", "")), 0);
  // A missing path gives 0, the same as an empty file.
  EXPECT_EQ(FileSize((dir_ / "missing.bin").string()), 0);
}

TEST(JobFaulty, ConcurrentReportsAreAllKept) {
  test::Job o;
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&o, t] {
      // Each thread reports its own range t * 2000 to t * 2000 + 1999, so v / kEach below recovers
      // the thread.
      for (int i = 0; i < kEach; ++i) o.State.AddFaulty(t * kEach + i);
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(o.IsFaulty);
  std::vector<int64_t> got = o.State.FaultyLayersSnapshot();
  ASSERT_EQ(got.size(), size_t{kThreads * kEach});
  // Each worker's reports stay in its own order.
  for (int t = 0; t < kThreads; ++t) {
    int64_t last = -1;
    for (int64_t v : got) {
      if (v / kEach != t) continue;
      EXPECT_GT(v, last);
      last = v;
    }
  }
  std::sort(got.begin(), got.end());
  // After sorting, the values must be exactly 0 to 15999: none lost and none repeated.
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
}

TEST(JobFaulty, OrderOfCalls) {
  test::Job o;
  EXPECT_FALSE(o.IsFaulty);
  o.State.AddFaulty(9);
  o.State.AddFaulty(3);
  o.State.AddFaulty(9);
  EXPECT_TRUE(o.IsFaulty);
  // Duplicates are kept, in the order the calls were made.
  EXPECT_EQ(o.FaultyLayers, (std::vector<int64_t>{9, 3, 9}));
}

TEST(JobFlags, PauseHoldsWorkersUntilResume) {
  test::Job o;
  o.State.PauseEnforce();  // not paused: returns at once
  o.State.Pause();
  EXPECT_TRUE(o.State.IsPaused());
  std::atomic<bool> passed{false};
  std::thread worker([&] {
    o.State.PauseEnforce();
    passed = true;
  });
  // Once the worker is held (or, wrongly, through), it stays held until the
  // job resumes.
  while (o.State.Held() == 0 && !passed.load()) std::this_thread::yield();
  EXPECT_FALSE(passed.load());
  o.State.Resume();
  EXPECT_FALSE(o.State.IsPaused());
  worker.join();
  EXPECT_TRUE(passed.load());
  EXPECT_EQ(o.State.Held(), 0);
}

TEST(JobFlags, StopReleasesPausedWorker) {
  test::Job o;
  o.State.Pause();
  std::atomic<bool> passed{false};
  std::thread worker([&] {
    o.State.PauseEnforce();
    passed = true;
  });
  while (o.State.Held() == 0 && !passed.load()) std::this_thread::yield();
  EXPECT_FALSE(passed.load()) << "a paused worker went on";
  // Kill releases a worker held by a pause without a Resume.
  o.State.Kill();
  worker.join();
  EXPECT_TRUE(passed.load());
  EXPECT_TRUE(o.State.IsKilled());
}

TEST(JobFlags, TheRecordCarriesTheStateOnlyOnceStamped) {
  test::Job o;
  o.State.Running = true;
  o.State.Pause();
  o.State.Kill();
  // The record is data: the running job's state reaches it when stamped.
  EXPECT_FALSE(o.Running);
  EXPECT_FALSE(o.KillKey);
  EXPECT_EQ(o.PauseKey, 0);
  o.State.StampRecord();
  EXPECT_TRUE(o.Running);
  EXPECT_TRUE(o.KillKey);
  // PauseKey reads 1 after a single Pause.
  EXPECT_EQ(o.PauseKey, 1);
}

TEST(JobFailed, FailedLayersAreFaultyToo) {
  test::Job o;
  o.State.AddFailed(4);
  o.State.AddFaulty(2);
  EXPECT_EQ(o.State.FailedLayersSnapshot(), std::vector<int64_t>{4});
  // The failed layer 4 also counts as faulty, ahead of 2 in call order.
  EXPECT_EQ(o.State.FaultyLayersSnapshot(), (std::vector<int64_t>{4, 2}));
  EXPECT_TRUE(o.IsFaulty);
}

}  // namespace
}  // namespace zorv::format
