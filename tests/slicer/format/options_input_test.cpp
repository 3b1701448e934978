/*
 * Tests how Options opens its input. In-memory Data takes priority over File. OpenFile records
 * FileSize and points the buffered reader R at whichever source it chose. ResetFile restarts R
 * without rewinding a file, and CloseFile releases the handle, the data and the reader. Each test
 * works in a scratch folder named after itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "slicer/format/options.h"

namespace zorv::format {
namespace {

namespace fs = std::filesystem;

// A scratch folder of its own per test, removed afterwards.
class OptionsInputTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("options_input_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clearing first keeps files left by an earlier run of the same test out of the folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    // Binary mode writes the bytes as given, so the file size equals content.size() on every
    // platform.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  fs::path dir_;
};

std::string ReadAll(BufferedReader& r) {
  std::string out, line;
  bool complete = false;
  while (r.ReadLine(line, complete)) {
    out += line;
    // A newline is added back only after lines that ReadLine marks complete. An unterminated last
    // line therefore comes back as it was, and the result equals what was written.
    if (complete) out += '\n';
  }
  return out;
}

TEST_F(OptionsInputTest, DataInMemoryWinsOverFile) {
  Options o;
  o.File = Write("model.stl", "from file\n");
  o.Data = "from memory\nsecond";
  ASSERT_FALSE(o.OpenFile());
  // The size is that of Data, 11 + 1 + 6 = 18 bytes, not the file's 10.
  EXPECT_EQ(o.FileSize, 18);
  EXPECT_EQ(o.OFile, nullptr);
  EXPECT_EQ(ReadAll(o.R), "from memory\nsecond");
  // Restarting reads the data again from its start.
  o.ResetFile();
  EXPECT_EQ(ReadAll(o.R), "from memory\nsecond");
}

TEST_F(OptionsInputTest, OpensFileAndRecordsSize) {
  const std::string content = "solid a\nfacet\nendsolid a\n";
  Options o;
  o.File = Write("a.stl", content);
  EXPECT_EQ(o.FilePath(), o.File);
  ASSERT_FALSE(o.OpenFile());
  ASSERT_NE(o.OFile, nullptr);
  EXPECT_EQ(o.FileSize, static_cast<int64_t>(content.size()));
  EXPECT_EQ(ReadAll(o.R), content);

  // Restarting keeps the file position: rewinding is the reader's own step.
  o.ResetFile();
  // The file is at its end after the first read, so restarting alone yields nothing.
  EXPECT_EQ(ReadAll(o.R), "");
  std::rewind(o.OFile);
  o.ResetFile();
  EXPECT_EQ(ReadAll(o.R), content);
}

TEST_F(OptionsInputTest, OpenErrorNamesFileAndKeepsReader) {
  Options o;
  o.Data.clear();
  o.R.ResetMemory("kept");
  o.FileSize = 99;
  o.File = (dir_ / "missing.stl").string();
  Error err = o.OpenFile();
  ASSERT_TRUE(err);
  // The message carries the path and the system's text for the failure.
  EXPECT_NE(err.message().find(o.File), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("No such file or directory"), std::string::npos) << err.message();
  EXPECT_EQ(o.OFile, nullptr);
  // A failed open leaves the earlier size and reader untouched.
  EXPECT_EQ(o.FileSize, 99);
  EXPECT_EQ(ReadAll(o.R), "kept");
}

TEST_F(OptionsInputTest, CloseFileReleasesEverything) {
  Options o;
  o.File = Write("b.stl", "abc\n");
  ASSERT_FALSE(o.OpenFile());
  o.Data = "left over";
  o.CloseFile();
  EXPECT_EQ(o.OFile, nullptr);
  EXPECT_TRUE(o.Data.empty());
  EXPECT_FALSE(o.R.Valid());
  // Nothing to restart on: the reader stays empty.
  o.ResetFile();
  EXPECT_FALSE(o.R.Valid());
  // Closing twice is harmless, and the file can be opened again.
  o.CloseFile();
  ASSERT_FALSE(o.OpenFile());
  EXPECT_EQ(ReadAll(o.R), "abc\n");
}

TEST_F(OptionsInputTest, OpeningAgainReplacesHandle) {
  Options o;
  o.File = Write("c.stl", "first\n");
  ASSERT_FALSE(o.OpenFile());
  o.File = Write("d.stl", "second file\n");
  ASSERT_FALSE(o.OpenFile());
  // "second file\n" is 12 bytes, so the size comes from the second file.
  EXPECT_EQ(o.FileSize, 12);
  EXPECT_EQ(ReadAll(o.R), "second file\n");
}

TEST_F(OptionsInputTest, FileSizeOfPath) {
  EXPECT_EQ(FileSize(Write("e.bin", std::string(12345, 'x'))), 12345);
  EXPECT_EQ(FileSize(Write("empty.bin", "")), 0);
  // A missing path reads as size 0, the same as an empty file.
  EXPECT_EQ(FileSize((dir_ / "missing.bin").string()), 0);
}

}  // namespace
}  // namespace zorv::format
