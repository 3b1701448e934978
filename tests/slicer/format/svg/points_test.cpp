/*
 * Tests ParsePoints, which reads the x,y pairs of an SVG points text and appends them to a PointMM
 * list, and IsSolid, which decides from a polygon's style and fill attribute whether it is solid
 * or a hole. ParsePoints must take any mix of white space and commas between numbers, split
 * numbers that run together, leave the list as it was on any failure, and pass non-finite values
 * through. IsSolid counts only a white fill as solid, and the style's last fill declaration wins
 * over the fill attribute.
 */
#include "slicer/format/svg/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zorv::svg {
namespace {

using contour::PointMM;

TEST(ParsePoints, PairsSeparatedByWhiteSpaceAndCommas) {
  // Every text in cases must give exactly these three points, including the ones with exponents, a
  // leading plus sign or commas and no spaces.
  const std::vector<PointMM> want = {{0, 0}, {10, 0}, {10, 10}};
  const char* cases[] = {
      "0,0 10,0 10,10",
      "0,0  10,0 10,10 ",   // double and trailing space
      " 0,0\t10,0\n10,10",  // other white space
      "0 0 10 0 10 10",     // pairs without commas
      "0,0, 10,0, 10,10",   // commas after pairs
      "0 , 0 ,10 ,0 10, 10",
      "+0,0 1e1,0 10.0,1.0e+1",
      "0,0,10,0,10,10",
  };
  for (const char* text : cases) {
    std::vector<PointMM> got;
    EXPECT_TRUE(ParsePoints(text, got)) << text;
    EXPECT_EQ(got, want) << text;
  }
}

TEST(ParsePoints, NumbersThatRunTogetherAreSplitAsSvgDoes) {
  std::vector<PointMM> got;
  // A sign or a second decimal point starts a new number, so "1-2-3.5.5" reads as 1, -2, -3.5 and
  // .5, which makes two points.
  ASSERT_TRUE(ParsePoints("1-2-3.5.5", got));
  EXPECT_EQ(got, (std::vector<PointMM>{{1, -2}, {-3.5f, 0.5f}}));
}

TEST(ParsePoints, AppendsAndLeavesTheListAsItWasOnFailure) {
  // An odd count of numbers, a letter, a unit suffix, semicolons and doubled signs each fail the
  // whole text.
  const char* bad[] = {"0,0 10,0 10", "0,0 x,1", "0,0 1,2px", "0;0 1;1", "--1,2", "+-1,2"};
  for (const char* text : bad) {
    std::vector<PointMM> got = {{7, 7}};
    EXPECT_FALSE(ParsePoints(text, got)) << text;
    EXPECT_EQ(got, (std::vector<PointMM>{{7, 7}})) << text;
  }
  // On success the parsed points go after the existing {7,7}, so one pair makes the size 2.
  std::vector<PointMM> got = {{7, 7}};
  EXPECT_TRUE(ParsePoints("1,2", got));
  EXPECT_EQ(got.size(), 2u);
}

TEST(ParsePoints, EmptyTextHasNoPoints) {
  // Text of nothing but separators succeeds and gives no points.
  for (const char* text : {"", "   ", " , "}) {
    std::vector<PointMM> got;
    EXPECT_TRUE(ParsePoints(text, got)) << text;
    EXPECT_TRUE(got.empty()) << text;
  }
}

TEST(ParsePoints, NonFiniteAndOutOfRangeNumbersComeThroughAsNonFinite) {
  std::vector<PointMM> got;
  // 1e39 and -1e300 fit in a double but not in a float, so they narrow to infinities; 1e400 is
  // already infinite as a double.
  ASSERT_TRUE(ParsePoints("nan,1 inf,-infinity 1e39,-1e300 1e400,2", got));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(std::isnan(got[0].X_mm));
  EXPECT_TRUE(std::isinf(got[1].X_mm));
  EXPECT_TRUE(std::isinf(got[1].Y_mm) && got[1].Y_mm < 0);
  EXPECT_TRUE(std::isinf(got[2].X_mm));
  EXPECT_TRUE(std::isinf(got[2].Y_mm) && got[2].Y_mm < 0);
  EXPECT_TRUE(std::isinf(got[3].X_mm));
}

TEST(ParsePoints, NarrowsThroughDoublePrecision) {
  std::vector<PointMM> got;
  // Each number is read as a double and then cast to float, so it must equal the cast of the same
  // double literal.
  ASSERT_TRUE(ParsePoints("0.1,123.456789012345", got));
  EXPECT_EQ(got[0].X_mm, static_cast<float>(0.1));
  EXPECT_EQ(got[0].Y_mm, static_cast<float>(123.456789012345));
}

TEST(IsSolid, WhiteFillIsSolidAnythingElseIsAHole) {
  struct Case {
    const char* style;
    const char* fill;
    bool solid;
  };
  // Colour names are compared without regard to case, #fff counts as white but whitesmoke does
  // not, and with no fill at all the polygon is a hole.
  const Case cases[] = {
      {"fill: white", "", true},
      {"fill:white", "", true},
      {"  fill :  white ; ", "", true},
      {"stroke: black; fill: White", "", true},
      {"fill: #FFFFFF", "", true},
      {"fill:#fff;stroke:none", "", true},
      {"fill: black", "", false},
      {"fill: white; fill: black", "", false},  // the last declaration wins
      {"fill: #000", "white", false},           // the style wins over the attribute
      {"stroke: white", "", false},
      {"fill-opacity: 1; stroke: white", "", false},
      {"", "white", true},
      {"stroke: none", "#ffffff", true},
      {"", "", false},
      {"fill: whitesmoke", "", false},
  };
  for (const Case& c : cases) {
    // The first of the three fields is empty in every case, so only the style and the fill
    // attribute vary.
    EXPECT_EQ(IsSolid({"", c.style, c.fill}), c.solid) << c.style << " / " << c.fill;
  }
}

}  // namespace
}  // namespace zorv::svg
