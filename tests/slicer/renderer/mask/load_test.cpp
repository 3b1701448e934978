/*
 * Checks mask loading, where a mask.png is looked for in the given folder and then in
 * public/plates/mask.png under the working directory, and each byte is then shifted by the given
 * percentage of 255 and clamped to 0..255. Load answers an empty image whenever no readable mask
 * is found, while LoadFor also compares the mask with the frame size and reports a refused or
 * unreadable file as an error. The fixture moves each test into its own scratch folder and
 * collects log lines, so tests can check which file was announced.
 */
#include "slicer/renderer/mask/load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mlog/log.h"
#include "slicer/renderer/img/save.h"

namespace zorv::mask {
namespace {

namespace fs = std::filesystem;

// Runs a test inside a fresh scratch folder as the working directory, so the
// fallback "public/plates/mask.png" is looked up there.
class MaskLoad : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::path(testing::TempDir()) / ("mask_" + std::to_string(::getpid()));
    // The folder name is per process, not per test, so anything left by an earlier test in the
    // same run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // Each log line is stored so that Logged can search for it afterwards; the sink captures this,
    // so it must be cleared before the fixture is destroyed.
    mlog::Log().SetSink([this](std::string_view l) { lines_.emplace_back(l); });
  }
  void TearDown() override {
    mlog::Log().SetSink(nullptr);
    // The old working directory is restored before the scratch folder is deleted, so the process
    // is never left inside a removed directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // A 2 x 1 mask: pixel values 100 and 128 on every colour channel.
  static void WriteMask(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // Width 2 and height 1 give 8 bytes; the opaque alpha shows how the percentage also moves the
    // alpha channel.
    img::RGBAImage m{{100, 100, 100, 255, 128, 128, 128, 255}, 2, 1};
    auto [size, err] = img::SaveToPngFile(path, m.View());
    ASSERT_FALSE(err) << err.message();
  }

  bool Logged(const std::string& text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  fs::path old_, dir_;
  std::vector<std::string> lines_;
};

TEST_F(MaskLoad, NoFileAnywhereGivesNoMaskAndNoLog) {
  // With no folder mask and no plates mask, even the empty folder name yields an empty image and
  // nothing is announced.
  EXPECT_TRUE(Load("somewhere", 50).empty());
  EXPECT_TRUE(Load("", 0).empty());
  EXPECT_FALSE(Logged("Applying mask file"));
}

TEST_F(MaskLoad, FolderMaskIsLiftedByThePercentage) {
  WriteMask("job/mask.png");
  struct Case {
    float percent;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {100, 100, 100, 255, 128, 128, 128, 255}},
      {50, {227, 227, 227, 255, 255, 255, 255, 255}},  // +127, capped at 255
      {-50, {0, 0, 0, 128, 1, 1, 1, 128}},             // lowered, never below 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load("job", c.percent).ToRGBA(), c.want) << c.percent;
  }
  // The announced path is the folder name as given joined with mask.png, not an absolute path.
  EXPECT_TRUE(Logged("Applying mask file job/mask.png"));
}

TEST_F(MaskLoad, FallsBackToThePlatesMask) {
  WriteMask("public/plates/mask.png");
  // 8 bytes is the 2 x 1 mask, found through the fallback for both a folder without a mask and an
  // empty folder name.
  EXPECT_EQ(Load("job", 0).RGBABytes(), 8u);  // "job" holds no mask.png
  EXPECT_EQ(Load("", 0).RGBABytes(), 8u);
  EXPECT_TRUE(Logged("Applying mask file public/plates/mask.png"));
}

TEST_F(MaskLoad, UnreadableMaskIsEmpty) {
  fs::create_directories("job");
  { std::FILE* f = std::fopen("job/mask.png", "wb"); std::fputs("not a png", f); std::fclose(f); }
  // A file that does not decode is treated like a missing mask; Load has no error channel.
  EXPECT_TRUE(Load("job", 0).empty());
}

TEST_F(MaskLoad, LoadForTakesAMaskOfTheFrameSize) {
  WriteMask("job/mask.png");
  auto [mask, err] = LoadFor("job", 50, 2, 1);
  ASSERT_FALSE(err) << err.message();
  // Same numbers as the 50 % case above: 100 + 127 = 227, 128 + 127 capped at 255.
  EXPECT_EQ(mask.ToRGBA(), (std::vector<uint8_t>{227, 227, 227, 255, 255, 255, 255, 255}));
  EXPECT_TRUE(Logged("Applying mask file job/mask.png"));
}

TEST_F(MaskLoad, LoadForRefusesAnotherSizeNamingBoth) {
  WriteMask("job/mask.png");
  const struct {
    int64_t w, h;
  } frames[] = {{1, 2}, {3, 1}, {2, 2}, {3840, 2160}};
  for (const auto& f : frames) {
    auto [mask, err] = LoadFor("job", 0, f.w, f.h);
    ASSERT_TRUE(err) << f.w << "x" << f.h;
    EXPECT_TRUE(mask.empty());
    const std::string want = std::to_string(f.w) + "x" + std::to_string(f.h);
    EXPECT_NE(err.message().find("2x1"), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(want), std::string::npos) << err.message();
    EXPECT_NE(err.message().find("job/mask.png"), std::string::npos) << err.message();
  }
  EXPECT_FALSE(Logged("Applying mask file"));  // refused before it is read
}

TEST_F(MaskLoad, LoadForRefusesAnUnreadableMaskAndAcceptsNone) {
  // No mask at all is not an error for LoadFor; frames are then drawn without one.
  auto [none, noneErr] = LoadFor("job", 0, 2, 1);
  EXPECT_FALSE(noneErr);
  EXPECT_TRUE(none.empty());

  fs::create_directories("job");
  { std::FILE* f = std::fopen("job/mask.png", "wb"); std::fputs("not a png", f); std::fclose(f); }
  auto [mask, err] = LoadFor("job", 0, 2, 1);
  // Unlike Load, LoadFor turns an undecodable mask into an error naming the file.
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("job/mask.png"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace zorv::mask
