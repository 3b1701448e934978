/*
 * Tests FrameFolder's ownership rules. Create returns a false result on success and a true Error
 * otherwise. Leaving scope removes a folder it created, with its contents, unless Keep was called.
 * A path that already exists, even as a dangling link, is refused, and Remove then leaves it
 * alone.
 */
#include "zorvslicer/frame_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(FrameFolder, CreatedFolderIsRemovedWithItsContents) {
  ScratchDir dir;
  {
    FrameFolder f(dir / "frames");
    // ASSERT stops the test here, so a failed Create never leads to writing into a missing folder.
    ASSERT_FALSE(f.Create());
    EXPECT_TRUE(fs::is_directory(dir / "frames"));
    WriteFile(dir / "frames/1.png", "1");
  }
  // The destructor removed the folder even though it still held a file.
  EXPECT_FALSE(fs::exists(dir / "frames"));
}

TEST(FrameFolder, ExistingFolderIsRefusedAndNeverRemoved) {
  ScratchDir dir;
  fs::create_directory(dir / "frames");
  WriteFile(dir / "frames/old.png", "old");
  {
    FrameFolder f(dir / "frames");
    const Error err = f.Create();
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), HasSubstr("already exists"));
    EXPECT_THAT(err.message(), HasSubstr("left untouched"));
    // A refused Create owns nothing, so Remove has nothing to do and old.png survives.
    EXPECT_FALSE(f.Remove()) << "nothing of ours to remove";
  }
  EXPECT_EQ(testing::ReadFile(dir / "frames/old.png"), "old");
}

TEST(FrameFolder, DanglingLinkNamedFramesIsRefused) {
  ScratchDir dir;
  // The link's target does not exist, so fs::exists on the path is false, yet Create must still
  // treat the name as taken.
  fs::create_symlink(dir / "elsewhere", dir / "frames");
  FrameFolder f(dir / "frames");
  EXPECT_TRUE(f.Create());
  EXPECT_FALSE(f.Remove());
  EXPECT_TRUE(fs::is_symlink(dir / "frames"));
}

TEST(FrameFolder, KeptFolderStays) {
  ScratchDir dir;
  {
    FrameFolder f(dir / "frames");
    ASSERT_FALSE(f.Create());
    WriteFile(dir / "frames/1.png", "1");
    // Keep cancels the removal the destructor would otherwise do.
    f.Keep();
  }
  EXPECT_EQ(testing::ReadFile(dir / "frames/1.png"), "1");
}

TEST(FrameFolder, UncreatableFolderIsAnError) {
  ScratchDir dir;
  // Create does not make the missing parent folders, so it fails.
  FrameFolder f(dir / "no/such/frames");
  const Error err = f.Create();
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("cannot create"));
}

}  // namespace
}  // namespace zorv::zorvslicer
