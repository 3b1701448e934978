#include "base/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zorvfileXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(AtomicFile, DurableCommitGivesTheNameOnlyToTheWholeFile) {
  Scratch dir;
  auto [file, err] = AtomicFile::Create(dir / "out.zip");
  ASSERT_FALSE(err) << err.message();
  const std::string text = "whole content";
  ASSERT_FALSE(file.Out().WriteAll(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  EXPECT_FALSE(fs::exists(dir / "out.zip")) << "no name before the commit";
  EXPECT_TRUE(fs::exists(dir / "out.zip.tmp"));
  ASSERT_FALSE(file.CommitDurable());
  EXPECT_EQ(Slurp(dir / "out.zip"), text);
  EXPECT_FALSE(fs::exists(dir / "out.zip.tmp"));
}

TEST(AtomicFile, WriteFileDurableReplacesAndReportsAMissingFolder) {
  Scratch dir;
  ASSERT_FALSE(WriteFileDurable(dir / "r.json", "old"));
  ASSERT_FALSE(WriteFileDurable(dir / "r.json", "new"));
  EXPECT_EQ(Slurp(dir / "r.json"), "new");
  const Error err = WriteFileDurable(dir / "none/r.json", "x");
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr(dir / "none/r.json.tmp"));
}

TEST(RenameDurable, MovesAFinishedFileAndRemovesItWhenItCannot) {
  Scratch dir;
  std::ofstream(dir / "a.tmp") << "package";
  ASSERT_FALSE(RenameDurable(dir / "a.tmp", dir / "a.zip"));
  EXPECT_EQ(Slurp(dir / "a.zip"), "package");
  EXPECT_FALSE(fs::exists(dir / "a.tmp"));

  std::ofstream(dir / "b.tmp") << "package";
  const Error err = RenameDurable(dir / "b.tmp", dir / "no/b.zip");
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("no/b.zip"));
  EXPECT_FALSE(fs::exists(dir / "b.tmp")) << "the working file is not left behind";
  EXPECT_TRUE(RenameDurable(dir / "missing.tmp", dir / "c.zip"));
}

TEST(SyncFolderOf, FlushesTheFolderOfAPath) {
  Scratch dir;
  EXPECT_FALSE(SyncFolderOf(dir / "anything"));
  EXPECT_FALSE(SyncFolderOf("relative-name"));  // the working folder
  EXPECT_TRUE(SyncFolderOf(dir / "missing/anything"));
}

TEST(SameFile, ComparesDeviceAndInode) {
  Scratch dir;
  std::ofstream(dir / "part.stl") << "solid";
  std::ofstream(dir / "other.stl") << "solid";
  fs::create_hard_link(dir / "part.stl", dir / "link.stl");
  fs::create_symlink(dir / "part.stl", dir / "sym.stl");
  EXPECT_TRUE(SameFile(dir / "part.stl", dir / "part.stl"));
  EXPECT_TRUE(SameFile(dir / "part.stl", dir.Path() + "/./part.stl"));
  EXPECT_TRUE(SameFile(dir / "part.stl", dir / "link.stl"));
  EXPECT_TRUE(SameFile(dir / "sym.stl", dir / "part.stl"));
  EXPECT_FALSE(SameFile(dir / "part.stl", dir / "other.stl"));
  EXPECT_FALSE(SameFile(dir / "part.stl", dir / "missing.stl"));
  EXPECT_FALSE(SameFile(dir / "missing.stl", dir / "missing.stl"));
}

TEST(ReadFileLimited, ReadsAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than one pipe buffer and more than the first piece read.
  const std::string text(200 * 1024, 'j');
  std::thread writer([&] {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  auto [got, err] = ReadFileLimited("/proc/self/fd/" + std::to_string(fds[0]), 1 << 20);
  writer.join();
  ::close(fds[0]);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(got, text);
}

TEST(ReadFileLimited, RefusesMoreThanTheLimitFromFilesAndPipes) {
  Scratch dir;
  std::ofstream(dir / "big") << std::string(100, 'x');
  auto [a, aerr] = ReadFileLimited(dir / "big", 99);
  EXPECT_TRUE(aerr);
  auto [b, berr] = ReadFileLimited(dir / "big", 100);
  EXPECT_FALSE(berr);
  EXPECT_EQ(b.size(), 100u);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(5000, 'p');
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), 5000);
  ::close(fds[1]);
  auto [c, cerr] = ReadFileLimited("/proc/self/fd/" + std::to_string(fds[0]), 4999);
  ::close(fds[0]);
  ASSERT_TRUE(cerr);
  EXPECT_THAT(cerr.message(), HasSubstr("more than the 4999 allowed"));
}

}  // namespace
}  // namespace zorv
