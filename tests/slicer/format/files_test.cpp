/*
 * Checks CopyFile, which copies a file's bytes to another path and returns an Error that is false
 * on success. Each test gets its own scratch folder, named after the test, made in SetUp and
 * removed in TearDown. Write and Read move whole files as binary strings. The cases cover sizes
 * around 2048 bytes, truncating a longer destination, permissions set by the umask, a missing
 * source, an uncreatable destination and a full device.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "slicer/format/options.h"

namespace zorv::format {
namespace {

namespace fs = std::filesystem;

class CopyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests never share files.
    dir_ = fs::path(testing::TempDir()) /
           ("copy_file_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 300) & 0xff);
  return s;
}

TEST_F(CopyFileTest, CopiesContentAcrossBufferSizes) {
  // Sizes of 0, one byte on each side of 2048, and well past it.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{100000}}) {
    SCOPED_TRACE(n);
    const std::string data = Pattern(n);
    Write(Path("src"), data);
    ASSERT_FALSE(CopyFile(Path("src"), Path("dst")));
    EXPECT_EQ(Read(Path("dst")), data);
  }
}

TEST_F(CopyFileTest, TruncatesLongerDestination) {
  Write(Path("src"), "short");
  Write(Path("dst"), std::string(5000, 'x'));
  ASSERT_FALSE(CopyFile(Path("src"), Path("dst")));
  EXPECT_EQ(Read(Path("dst")), "short");
}

TEST_F(CopyFileTest, NewFileTakesPermissionsFromMask) {
  Write(Path("src"), "data");
  // The expected 0640 is what 0666 leaves after the mask 027; the old mask is restored before any
  // assertion can return early.
  const mode_t old = ::umask(027);
  Error err = CopyFile(Path("src"), Path("dst"));
  ::umask(old);
  ASSERT_FALSE(err) << err.message();
  struct stat st {};
  ASSERT_EQ(::stat(Path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CopyFileTest, MissingSourceCreatesNothing) {
  Error err = CopyFile(Path("nothing"), Path("dst"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find(Path("nothing")), std::string::npos) << err.message();
  // A missing source must fail before any destination file is created.
  EXPECT_FALSE(fs::exists(Path("dst")));
}

TEST_F(CopyFileTest, UncreatableDestination) {
  Write(Path("src"), "data");
  Error err = CopyFile(Path("src"), Path("no/such/folder/dst"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("no/such/folder/dst"), std::string::npos) << err.message();
}

TEST_F(CopyFileTest, WriteFailureIsReturned) {
  // Writes to /dev/full always fail with "No space left on device"; the test is skipped where that
  // device is absent.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write(Path("src"), Pattern(5000));
  Error err = CopyFile(Path("src"), "/dev/full");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("write /dev/full"), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("No space left on device"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace zorv::format
