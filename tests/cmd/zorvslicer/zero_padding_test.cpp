/*
 * Tests for ZeroPadFrames, which renames the numbered layer frames "N.png" in a folder to one
 * digit width set by the layer count, and for PaddedFrameName, which gives the name a file ends up
 * with. Each test fills a ScratchDir with files whose contents are their own original numbers or
 * names, runs the rename, and then compares the sorted listing. It also reads the contents back,
 * so a rename that swaps or loses a file's data fails.
 */
#include "zorvslicer/zero_padding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer {
namespace {

using testing::ListFolder;
using testing::ScratchDir;
using testing::WriteFile;

// Writes i.png for 1..n holding "i", plus the preview and a mid-exposure frame.
void Frames(const ScratchDir& dir, int n) {
  // Each frame holds its own number, so a rename that mixes up files shows when its contents are
  // read back.
  for (int i = 1; i <= n; ++i) WriteFile(dir / (std::to_string(i) + ".png"), std::to_string(i));
  WriteFile(dir / "3d.png", "preview");
  WriteFile(dir / "1-1.png", "mid");
}

TEST(ZeroPadFrames, NineLayersRenameNothing) {
  ScratchDir dir;
  Frames(dir, 9);
  const auto before = ListFolder(dir.Path());
  // Counts up to 9 need one digit, so no name changes.
  ZeroPadFrames(dir.Path(), 9);
  EXPECT_EQ(ListFolder(dir.Path()), before);
}

TEST(ZeroPadFrames, TenLayersPadToTwoDigits) {
  ScratchDir dir;
  Frames(dir, 10);
  ZeroPadFrames(dir.Path(), 10);
  // "1-1.png" sorts between "09.png" and "10.png" because '-' comes before '0'. The count 10 sets
  // a width of two.
  EXPECT_EQ(ListFolder(dir.Path()),
            (std::vector<std::string>{"01.png", "02.png", "03.png", "04.png", "05.png", "06.png",
                                      "07.png", "08.png", "09.png", "1-1.png", "10.png",
                                      "3d.png"}));
  EXPECT_EQ(testing::ReadFile(dir / "01.png"), "1") << "contents follow their name";
  EXPECT_EQ(testing::ReadFile(dir / "1-1.png"), "mid");
}

TEST(ZeroPadFrames, HundredTwentyLayersPadToThreeDigits) {
  ScratchDir dir;
  Frames(dir, 120);
  ZeroPadFrames(dir.Path(), 120);
  const auto names = ListFolder(dir.Path());
  const std::set<std::string> have(names.begin(), names.end());
  // 120 frames plus the preview and the mid-exposure frame make 122 names.
  EXPECT_EQ(names.size(), 122u);
  for (const char* want : {"001.png", "009.png", "010.png", "099.png", "100.png", "120.png",
                           "3d.png", "1-1.png"}) {
    EXPECT_TRUE(have.count(want)) << want;
  }
  // With no "01.png" present, the width comes straight from the count, three digits here, and is
  // never reached through a two-digit step.
  for (const char* gone : {"1.png", "99.png", "01.png"}) EXPECT_FALSE(have.count(gone)) << gone;
  EXPECT_EQ(testing::ReadFile(dir / "099.png"), "99");
}

TEST(ZeroPadFrames, MissingFramesAreSkipped) {
  ScratchDir dir;
  WriteFile(dir / "2.png", "2");
  WriteFile(dir / "11.png", "11");
  ZeroPadFrames(dir.Path(), 12);  // frames 1, 3..10 and 12 are missing
  // 11.png already has two digits, so only 2.png is renamed; missing numbers cause no error.
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"02.png", "11.png"}));
}

TEST(ZeroPadFrames, NoLayersNoChange) {
  ScratchDir dir;
  WriteFile(dir / "1.png", "1");
  ZeroPadFrames(dir.Path(), 0);
  ZeroPadFrames(dir.Path(), -5);
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"1.png"});
}

// The name rule agrees with the renames, name by name, for files that are
// frames and files that only look like them.
TEST(PaddedFrameName, MatchesTheRenames) {
  const std::vector<std::string> names = {"1.png",   "9.png",  "10.png",  "99.png", "100.png",
                                          "120.png", "121.png", "0.png",  "07.png", "3d.png",
                                          "5-1.png", "12-3.png", "1.PNG", ".png",   "zorvane",
                                          "x1.png",  "dynamicthickness.json"};
  // For each count the folder after renaming must match every name passed through PaddedFrameName,
  // and each file must still hold its original name as contents.
  for (int64_t count : {0, 9, 10, 120, 1000}) {
    ScratchDir dir;
    for (const std::string& n : names) WriteFile(dir / n, n);
    ZeroPadFrames(dir.Path(), count);
    std::vector<std::string> predicted;
    for (const std::string& n : names) predicted.push_back(PaddedFrameName(n, count));
    std::sort(predicted.begin(), predicted.end());
    EXPECT_EQ(ListFolder(dir.Path()), predicted) << count;
    for (const std::string& n : names) {
      EXPECT_EQ(testing::ReadFile(dir / PaddedFrameName(n, count)), n) << count << " " << n;
    }
  }
  // A count of 1000000 has seven digits, so 7 is padded to seven places.
  EXPECT_EQ(PaddedFrameName("7.png", 1000000), "0000007.png");
  // A name already wider than seven digits stays as it is, even when its number is beyond the
  // 64-bit range.
  EXPECT_EQ(PaddedFrameName("99999999999999999999.png", 1000000), "99999999999999999999.png");
}

}  // namespace
}  // namespace zorv::zorvslicer
