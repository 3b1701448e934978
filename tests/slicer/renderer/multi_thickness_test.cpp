#include "slicer/renderer/multi_thickness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::renderer {
namespace {

using ::testing::HasSubstr;

constexpr int64_t kLimit = 1'000'000;

std::vector<float> Heights(const std::string& text, float base, float zmax) {
  auto [tops, err] = MultiThicknessHeights(ReadMultiThickness(text), base, zmax, kLimit);
  EXPECT_FALSE(err) << text << ": " << err.message();
  return tops;
}

// Thickness of each layer in micrometres, rounded to whole micrometres.
std::vector<int> Steps(const std::vector<float>& tops) {
  std::vector<int> out;
  float below = 0;
  for (float t : tops) {
    out.push_back(static_cast<int>(std::lround((t - below) * 1000)));
    below = t;
  }
  return out;
}

TEST(MultiThickness, OneRangeAddsLayersWhileTheRunningHeightIsWithinIt) {
  // 50 µm up to 1 mm from 0: twenty layers; in single precision the running
  // height after twenty layers lies just above 1, so no twenty-first.
  const std::vector<float> tops = Heights("1:50", 0, 1.02f);
  ASSERT_EQ(tops.size(), 20u);
  for (size_t i = 0; i < tops.size(); ++i) {
    EXPECT_NEAR(tops[i], 0.05 * static_cast<double>(i + 1), 1e-6) << i;
  }
  EXPECT_EQ(Steps(tops), std::vector<int>(20, 50));
}

TEST(MultiThickness, PartsContinueTheRunningHeightAndSum) {
  // 0.5:50 gives 10 layers to 0.5 mm; 2:100 goes on from there in 0.1 mm
  // steps while the running height is at most 2 mm.
  const std::vector<float> tops = Heights("0.5:50,2:100", 0, 2.05f);
  const std::vector<int> steps = Steps(tops);
  ASSERT_GE(steps.size(), 25u);
  EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 10), std::vector<int>(10, 50));
  EXPECT_EQ(std::vector<int>(steps.begin() + 10, steps.end()), std::vector<int>(steps.size() - 10, 100));
  EXPECT_NEAR(tops[9], 0.5, 1e-6);
  EXPECT_GE(tops.back(), 2.0f - 1e-5f);
  EXPECT_LE(tops.back(), 2.1f + 1e-5f);
}

TEST(MultiThickness, HeightsCountFromTheBase) {
  // A model from 5 to 6 mm: the running height starts at 5, the tops are
  // above it.
  const std::vector<float> tops = Heights("5.5:100,6:50", 5, 6);
  const std::vector<int> steps = Steps(tops);
  ASSERT_FALSE(tops.empty());
  EXPECT_NEAR(tops.front(), 0.1, 1e-5);
  EXPECT_EQ(steps.front(), 100);
  EXPECT_EQ(steps.back(), 50);
  EXPECT_NEAR(tops.back(), 1.0, 0.051);
  // Counted from 0 (slicing from zero) the same text starts at 0 and its
  // first range covers 0..5.5 mm.
  const std::vector<float> fromZero = Heights("5.5:100,6:50", 0, 6);
  EXPECT_EQ(Steps(fromZero).front(), 100);
  EXPECT_GE(fromZero.size(), 55u + 9u);
}

TEST(MultiThickness, PartsThatAddNothing) {
  // Over a model 0..3 mm, each text gives the same schedule as its plain
  // form: the parts that add nothing change nothing.
  struct Case {
    const char* text;
    const char* same;
  } cases[] = {
      {"3:0,3.05:100", "3.05:100"},    // a thickness of 0 adds nothing; the next part starts at 0
      {"3:-50,3.05:100", "3.05:100"},  // nor does a negative one
      {"3:abc,3.05:100", "3.05:100"},  // a thickness that does not read is 0
      {"3.05:100,1:50", "3.05:100"},   // the second range lies below the running height
      {"abc", ""},                     // no ':' at all: ignored
      {"1", ""},
      {"-1:50", ""},                   // the range ends below the model
  };
  const size_t plain = Heights("3.05:100", 0, 3).size();
  ASSERT_TRUE(plain == 30 || plain == 31) << plain;  // up to the running height's rounding at 3
  for (const auto& c : cases) {
    EXPECT_EQ(Heights(c.text, 0, 3), Heights(c.same, 0, 3)) << c.text;
  }
  EXPECT_TRUE(Heights("abc", 0, 3).empty());
}

TEST(MultiThickness, ReadingNamesEveryPartItSkipsOrMisreads) {
  const MultiThicknessText t = ReadMultiThickness("1:50,abc,2:x,y:100,3:0,4:100:7,+5:+20,");
  ASSERT_EQ(t.Parts.size(), 6u);  // "abc" and the empty tail are not parts
  EXPECT_EQ(t.Parts[0].UpTo_mm, 1);
  EXPECT_EQ(t.Parts[0].Thickness_um, 50);
  EXPECT_EQ(t.Parts[1].Thickness_um, 0);  // "x"
  EXPECT_EQ(t.Parts[2].UpTo_mm, 0);       // "y"
  EXPECT_EQ(t.Parts[2].Thickness_um, 100);
  EXPECT_EQ(t.Parts[4].UpTo_mm, 4);       // extra fields are not read
  EXPECT_EQ(t.Parts[5].UpTo_mm, 5);
  EXPECT_EQ(t.Parts[5].Thickness_um, 20);

  auto warned = [&](const std::string& part) {
    for (const auto& w : t.Warnings) {
      if (w.find("'" + part + "'") != std::string::npos) return true;
    }
    return false;
  };
  for (const char* part : {"abc", "2:x", "y:100", "3:0", "4:100:7"}) {
    EXPECT_TRUE(warned(part)) << part;
  }
  EXPECT_FALSE(warned("1:50"));
  EXPECT_FALSE(warned("+5:+20"));
  EXPECT_FALSE(warned(""));
}

TEST(MultiThickness, NonFiniteFieldsDoNotRead) {
  for (const char* text : {"inf:50", "1:inf", "nan:50", "1:nan", "1:1e999", "1e39:50", "1:1e39"}) {
    const MultiThicknessText t = ReadMultiThickness(text);
    ASSERT_EQ(t.Parts.size(), 1u) << text;
    EXPECT_FALSE(t.Warnings.empty()) << text;
    EXPECT_TRUE(std::isfinite(t.Parts[0].UpTo_mm) && std::isfinite(t.Parts[0].Thickness_um)) << text;
  }
}

TEST(MultiThickness, AScheduleEndingBelowTheTopIsRefused) {
  struct Case {
    const char* text;
    float zmax;
    bool refused;
  } cases[] = {
      {"1:50", 3, true},        // 2 mm of the model would get no layer
      {"1:50", 1.04f, false},   // less than one layer short
      {"1:100", 1.1f, false},   // one layer short at most
      {"1:100", 1.25f, true},
      {"5:100", 3, false},      // the range reaches past the top
      {"1:50,5:0", 3, true},    // a last part that adds nothing does not help
  };
  for (const auto& c : cases) {
    auto [tops, err] = MultiThicknessHeights(ReadMultiThickness(c.text), 0, c.zmax, kLimit);
    EXPECT_EQ(static_cast<bool>(err), c.refused) << c.text << " to " << c.zmax << ": " << err.message();
    if (err) {
      EXPECT_THAT(err.message(), HasSubstr("MultiThickness"));
      EXPECT_TRUE(tops.empty());
    }
  }
}

TEST(MultiThickness, EveryLoopEnds) {
  // Too thin to move a height of 1000 mm in single precision.
  auto [tops, err] = MultiThicknessHeights(ReadMultiThickness("1001:0.01"), 1000, 1001, kLimit);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("MultiThickness part '1001:0.01'"));
  EXPECT_THAT(err.message(), HasSubstr("too thin"));

  // More layers than a job may have.
  auto [many, merr] = MultiThicknessHeights(ReadMultiThickness("10:1"), 0, 10, 1000);
  ASSERT_TRUE(merr);
  EXPECT_THAT(merr.message(), HasSubstr("more than 1000 layers"));
  EXPECT_TRUE(many.empty());
}

}  // namespace
}  // namespace zorv::renderer
