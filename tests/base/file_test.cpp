/*
 * Checks the file helpers against a real temporary folder: atomic files that take their final name
 * only at commit, reserved working files, unique names, error messages, folder syncing, same-file
 * checks and size-limited reads from files and pipes. Each test makes its own Scratch folder,
 * removed with all its contents when the test ends, so tests share no files. Paths are joined with
 * Scratch's operator/, and expected messages are built from those same strings, so they match
 * exactly.
 */
#include "base/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // mkdtemp rewrites the trailing XXXXXX in this buffer to make a new folder, which is why the
    // string's own storage is passed.
    std::string pattern = (fs::temp_directory_path() / "zorvfileXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Slurp(const std::string& path) {
  // Read in binary so the bytes compare exactly; a missing file gives an empty string.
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
  // Until the commit, the content lives only under the .tmp name.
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
  // The error names the working file, since creating it is the step that fails.
  EXPECT_THAT(err.message(), HasSubstr(dir / "none/r.json.tmp"));
}

// A library that writes by name writes the reserved file (here: replaces
// it, as libzip does); the durable commit moves it to its name, and a
// commit that cannot happen leaves no working file behind.
TEST(AtomicFile, AReservedFileWrittenByNameIsMovedToItsName) {
  Scratch dir;
  auto [a, err] = AtomicFile::Reserve(dir / "a.zip");
  ASSERT_FALSE(err) << err.message();
  const std::string work = a.TempPath();
  // The working file sits in the target's folder, so the commit's move never crosses file systems.
  EXPECT_EQ(fs::path(work).parent_path(), fs::path(dir.Path()));
  EXPECT_THAT(work, ::testing::StartsWith(dir / "a.zip."));
  EXPECT_THAT(work, ::testing::EndsWith(".tmp"));
  EXPECT_TRUE(fs::exists(work)) << "reserved at once";
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
  // Writing a separate file and renaming it over the reserved one replaces it rather than writing
  // into it, as a library that writes by name would.
  std::ofstream(work + ".part") << "package";
  fs::rename(work + ".part", work);
  ASSERT_FALSE(a.CommitDurable());
  EXPECT_EQ(Slurp(dir / "a.zip"), "package");
  EXPECT_FALSE(fs::exists(work));
  // A second commit returns an error instead of moving anything again.
  EXPECT_TRUE(a.CommitDurable()) << "committed once only";

  auto [b, berr] = AtomicFile::Reserve(dir / "b.zip");
  ASSERT_FALSE(berr);
  std::ofstream(b.TempPath()) << "package";
  fs::create_directory(dir / "b.zip");  // a folder cannot be replaced by a file
  const Error err2 = b.CommitDurable();
  ASSERT_TRUE(err2);
  EXPECT_THAT(err2.message(), HasSubstr(dir / "b.zip"));
  EXPECT_FALSE(fs::exists(b.TempPath())) << "the working file is not left behind";

  // The library removed the file it was to write: the commit says so.
  auto [c, cerr] = AtomicFile::Reserve(dir / "c.zip");
  ASSERT_FALSE(cerr);
  fs::remove(c.TempPath());
  const Error missing = c.CommitDurable();
  ASSERT_TRUE(missing);
  EXPECT_THAT(missing.message(), HasSubstr(c.TempPath()));
  EXPECT_FALSE(fs::exists(dir / "c.zip"));
}

TEST(AtomicFile, ReservedNamesAreTheirOwnAndGoWhenDropped) {
  Scratch dir;
  std::string first, second;
  {
    // Two reservations of one name must not collide, so each gets its own working file.
    auto [a, aerr] = AtomicFile::Reserve(dir / "p.zip");
    auto [b, berr] = AtomicFile::Reserve(dir / "p.zip");
    ASSERT_FALSE(aerr);
    ASSERT_FALSE(berr);
    first = a.TempPath();
    second = b.TempPath();
    EXPECT_NE(first, second) << "two writers of one name never share a working file";
    // After the move, the new owner holds the name and the reserved file still exists; only the
    // end of this scope removes it.
    AtomicFile moved = std::move(a);
    EXPECT_EQ(moved.TempPath(), first);
    EXPECT_TRUE(fs::exists(first));
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  // An empty folder shows that neither owner left a working file behind.
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  const Error err = AtomicFile::Reserve(dir / "none/p.zip").second;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "cannot create " + (dir / "none/p.zip") + ": No such file or directory");
}

TEST(AtomicFile, CreateWritesUnderTheNameTempPathForGives) {
  Scratch dir;
  auto [file, err] = AtomicFile::Create(dir / "f.png");
  ASSERT_FALSE(err);
  // Create uses the fixed name TempPathFor gives, unlike Reserve's unique names.
  EXPECT_EQ(file.TempPath(), AtomicFile::TempPathFor(dir / "f.png"));
  EXPECT_TRUE(fs::exists(AtomicFile::TempPathFor(dir / "f.png")));
  ASSERT_FALSE(file.Commit());
  EXPECT_TRUE(fs::exists(dir / "f.png"));
  EXPECT_FALSE(fs::exists(AtomicFile::TempPathFor(dir / "f.png")));
  const Error again = file.Commit();
  ASSERT_TRUE(again);
  // Once committed, the file is closed, so another commit reports that.
  EXPECT_EQ(again.message(), "commit " + (dir / "f.png") + ": the file is not open");
}

TEST(CreateUniqueFile, MakesANewNameEachTimeAndNamesThePatternWhenItCannot) {
  Scratch dir;
  auto [a, aerr] = CreateUniqueFile(dir / "export", "");
  auto [b, berr] = CreateUniqueFile(dir / "export", "");
  ASSERT_FALSE(aerr);
  ASSERT_FALSE(berr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  const std::string name = fs::path(a).filename().string();
  // "export" is 6 characters, so searching from index 6 checks that the rest is all digits, e.g.
  // "export48213" gives npos.
  EXPECT_EQ(name.find_first_not_of("0123456789", 6), std::string::npos) << name;
  const Error err = CreateUniqueFile(dir / "none/export", "").second;
  ASSERT_TRUE(err);
  // When the pattern cannot be used, the message names it with an ellipsis where the digits would
  // go.
  EXPECT_EQ(err.message(), "cannot create " + (dir / "none/export") + "…: No such file or directory");
}

TEST(FileError, NamesTheOperationThePathAndTheReason) {
  EXPECT_EQ(FileError("open", "/a/b.stl", ENOENT).message(),
            "open /a/b.stl: No such file or directory");
  EXPECT_EQ(FileError("cannot read", "b.stl", "the file is empty").message(),
            "cannot read b.stl: the file is empty");
}

TEST(SyncFolderOf, FlushesTheFolderOfAPath) {
  Scratch dir;
  // Only the folder is synced, so the named file need not exist.
  EXPECT_FALSE(SyncFolderOf(dir / "anything"));
  EXPECT_FALSE(SyncFolderOf("relative-name"));  // the working folder
  // A missing folder cannot be opened, so this one fails.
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
  // A hard link shares the device and inode, so it counts as the same file.
  EXPECT_TRUE(SameFile(dir / "part.stl", dir / "link.stl"));
  // The symlink is followed to its target.
  EXPECT_TRUE(SameFile(dir / "sym.stl", dir / "part.stl"));
  EXPECT_FALSE(SameFile(dir / "part.stl", dir / "other.stl"));
  EXPECT_FALSE(SameFile(dir / "part.stl", dir / "missing.stl"));
  // Missing paths never match, not even each other.
  EXPECT_FALSE(SameFile(dir / "missing.stl", dir / "missing.stl"));
}

TEST(ReadFileLimited, ReadsAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than one pipe buffer and more than the first piece read.
  const std::string text(200 * 1024, 'j');
  // The text is bigger than a pipe buffer, so writing must run alongside the read or the write
  // would block forever.
  std::thread writer([&] {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  // /proc/self/fd opens the pipe's read end by name, so the size cannot be known in advance and
  // the read must go on until end of data.
  auto [got, err] = ReadFileLimited("/proc/self/fd/" + std::to_string(fds[0]), 1 << 20);
  // Join only after the read has drained the pipe, so the writer can finish.
  writer.join();
  ::close(fds[0]);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(got, text);
}

TEST(ReadFileLimited, RefusesMoreThanTheLimitFromFilesAndPipes) {
  Scratch dir;
  std::ofstream(dir / "big") << std::string(100, 'x');
  // The limit is inclusive: 100 bytes fail with 99 and pass with 100.
  auto [a, aerr] = ReadFileLimited(dir / "big", 99);
  EXPECT_TRUE(aerr);
  auto [b, berr] = ReadFileLimited(dir / "big", 100);
  EXPECT_FALSE(berr);
  EXPECT_EQ(b.size(), 100u);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(5000, 'p');
  // 5000 bytes fit in one pipe buffer, so this write returns without a reader; closing the write
  // end then gives the reader its end of data.
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), 5000);
  ::close(fds[1]);
  auto [c, cerr] = ReadFileLimited("/proc/self/fd/" + std::to_string(fds[0]), 4999);
  ::close(fds[0]);
  ASSERT_TRUE(cerr);
  EXPECT_THAT(cerr.message(), HasSubstr("more than the 4999 allowed"));
}

}  // namespace
}  // namespace zorv
