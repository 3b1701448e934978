#include "zorvslicer/zero_padding.h"

#include <gtest/gtest.h>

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
  for (int i = 1; i <= n; ++i) WriteFile(dir / (std::to_string(i) + ".png"), std::to_string(i));
  WriteFile(dir / "3d.png", "preview");
  WriteFile(dir / "1-1.png", "mid");
}

TEST(ZeroPadFrames, NineLayersRenameNothing) {
  ScratchDir dir;
  Frames(dir, 9);
  const auto before = ListFolder(dir.Path());
  ZeroPadFrames(dir.Path(), 9);
  EXPECT_EQ(ListFolder(dir.Path()), before);
}

TEST(ZeroPadFrames, TenLayersPadToTwoDigits) {
  ScratchDir dir;
  Frames(dir, 10);
  ZeroPadFrames(dir.Path(), 10);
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
  EXPECT_EQ(names.size(), 122u);
  for (const char* want : {"001.png", "009.png", "010.png", "099.png", "100.png", "120.png",
                           "3d.png", "1-1.png"}) {
    EXPECT_TRUE(have.count(want)) << want;
  }
  for (const char* gone : {"1.png", "99.png", "01.png"}) EXPECT_FALSE(have.count(gone)) << gone;
  EXPECT_EQ(testing::ReadFile(dir / "099.png"), "99");
}

TEST(ZeroPadFrames, MissingFramesAreSkipped) {
  ScratchDir dir;
  WriteFile(dir / "2.png", "2");
  WriteFile(dir / "11.png", "11");
  ZeroPadFrames(dir.Path(), 12);  // frames 1, 3..10 and 12 are missing
  EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"02.png", "11.png"}));
}

TEST(ZeroPadFrames, NoLayersNoChange) {
  ScratchDir dir;
  WriteFile(dir / "1.png", "1");
  ZeroPadFrames(dir.Path(), 0);
  ZeroPadFrames(dir.Path(), -5);
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"1.png"});
}

}  // namespace
}  // namespace zorv::zorvslicer
