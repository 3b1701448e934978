/*
 * Tests of ErodeOffset, which moves a contour's edges by delta, with the grow flag telling whether
 * the contour is solid or a hole. Rect and Path build the input contours, and BoundsOf and
 * ShoelaceArea measure what comes back. LogCapture collects the log lines written during a call,
 * so each test can check that a split or a bad input is reported exactly once, or not at all.
 */
#include "slicer/renderer/poly/erode.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mlog/log.h"

namespace zorv::poly {
namespace {

using Contour = std::vector<Point>;

// Axis-aligned rectangle, counter-clockwise on screen unless reversed.
Contour Rect(float x0, float y0, float x1, float y1, bool reversed = false) {
  Contour c{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // Reversing the vertex order flips the winding while keeping the same square, so results can be
  // checked to be independent of orientation.
  if (reversed) std::reverse(c.begin(), c.end());
  return c;
}

// Polygon from "x,y x,y ..." text.
Contour Path(const std::string& text) {
  Contour c;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    // A doubled or trailing space leaves an empty piece, which adds no point.
    if (!pair.empty()) {
      const size_t comma = pair.find(',');
      // std::stof throws on a field that does not read as a number, so test paths must be well
      // formed.
      c.push_back({std::stof(pair.substr(0, comma)), std::stof(pair.substr(comma + 1))});
    }
    pos = end + 1;
  }
  return c;
}

struct Bounds {
  float minX, minY, maxX, maxY;
};

Bounds BoundsOf(const Contour& c) {
  // Seeded from the first vertex, so the contour must not be empty.
  Bounds b{c[0].X, c[0].Y, c[0].X, c[0].Y};
  for (const Point& p : c) {
    b.minX = std::min(b.minX, p.X);
    b.minY = std::min(b.minY, p.Y);
    b.maxX = std::max(b.maxX, p.X);
    b.maxY = std::max(b.maxY, p.Y);
  }
  return b;
}

double ShoelaceArea(const Contour& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point& p = c[i];
    const Point& q = c[(i + 1) % c.size()];
    // Products are taken in double so large float coordinates keep their precision; Rect(0, 0, 2,
    // 3) sums 0 + 6 + 6 + 0 = 12.
    a += double(p.X) * q.Y - double(q.X) * p.Y;
  }
  // The absolute value makes the area the same for either winding: 12 / 2 = 6 for that rectangle.
  return std::abs(a) / 2;
}

using test::LogCapture;

TEST(ErodeOffset, SquareMovesByDeltaOnEachSideWhateverTheWinding) {
  struct Case {
    bool reversed;
    bool grow;
    double delta;
    float expectMin, expectMax;  // of both axes; the square is 10..30
  };
  const Case cases[] = {
      {false, true, 2.0, 8, 32},   {true, true, 2.0, 8, 32},     // solid grows
      {false, true, -2.0, 12, 28}, {true, true, -2.0, 12, 28},   // solid erodes
      {false, false, 2.0, 12, 28}, {true, false, 2.0, 12, 28},   // hole shrinks
      {false, false, -3.5, 6.5, 33.5}, {true, false, -3.5, 6.5, 33.5},  // hole widens
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "reversed " << k.reversed << " grow " << k.grow
                                    << " delta " << k.delta);
    const auto out = ErodeOffset(Rect(10, 10, 30, 30, k.reversed), k.grow, k.delta);
    ASSERT_EQ(out.size(), 1u);
    // Right angles stay sharp with a miter limit of 2.
    EXPECT_EQ(out[0].size(), 4u);
    const Bounds b = BoundsOf(out[0]);
    EXPECT_NEAR(b.minX, k.expectMin, 1e-4);
    EXPECT_NEAR(b.minY, k.expectMin, 1e-4);
    EXPECT_NEAR(b.maxX, k.expectMax, 1e-4);
    EXPECT_NEAR(b.maxY, k.expectMax, 1e-4);
  }
}

TEST(ErodeOffset, SharpCornerBeyondMiterLimitIsCut) {
  // A needle: its 10-degree tip would reach far beyond 2 x delta, so it is cut
  // square instead of extending to the mitre point.
  const Contour needle = Path("0,0 100,-8.75 100,8.75");
  const auto out = ErodeOffset(needle, true, 1.0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GT(out[0].size(), 3u);
  // A limit of 2 times delta 1 keeps the cut tip within 2 left of its vertex at x = 0; the extra
  // 0.01 allows for rounding.
  EXPECT_GT(BoundsOf(out[0]).minX, -2.01f);
}

TEST(ErodeOffset, DumbbellSplitIntoTwoKeepsBothParts) {
  // Two 20 x 20 squares joined by a bar 2 px high: eroding by 2 cuts the bar.
  const Contour dumbbell = Path("0,0 20,0 20,9 40,9 40,0 60,0 60,20 40,20 40,11 20,11 20,20 0,20");
  LogCapture log;
  const auto out = ErodeOffset(dumbbell, true, -2.0);
  ASSERT_EQ(out.size(), 2u);
  // Each 20 x 20 square loses 2 from every side, leaving 16 x 16.
  for (const Contour& part : out) EXPECT_NEAR(ShoelaceArea(part), 16.0 * 16.0, 1e-3);
  // A split into two parts is not logged.
  EXPECT_TRUE(log.lines.empty());
}

TEST(ErodeOffset, SplitIntoThreeOrMoreRevertsToTheOriginalAndLogs) {
  // A comb of three 10 px teeth on a 2 px spine: eroding by 2 leaves the teeth.
  const Contour comb =
      Path("0,0 10,0 10,30 20,30 20,0 30,0 30,30 40,30 40,0 50,0 50,32 0,32");
  LogCapture log;
  const auto out = ErodeOffset(comb, true, -2.0);
  ASSERT_EQ(out.size(), 1u);
  // The result holds the comb's own vertices, not an offset copy of them.
  EXPECT_EQ(out[0], comb);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(R"("module":"Render","level":"Error","msg":"Erode algorithm split )"
                              R"(polygon into many parts which could cause bad output, revert back )"
                              R"(to original polygon but end print could lose details")"),
            std::string::npos)
      << log.lines[0];
}

TEST(ErodeOffset, SmallContourErodedToNothingVanishes) {
  // A 2-wide square loses more than its width when eroded by 1.5 per side, whether it is a solid
  // eroded or a hole shrunk.
  EXPECT_TRUE(ErodeOffset(Rect(5, 5, 7, 7), true, -1.5).empty());
  EXPECT_TRUE(ErodeOffset(Rect(5, 5, 7, 7), false, 1.5).empty());
}

TEST(ErodeOffset, ZeroDeltaKeepsTheShape) {
  const auto out = ErodeOffset(Rect(1.25f, 2.5f, 11.75f, 20), true, 0.0);
  ASSERT_EQ(out.size(), 1u);
  // Compared by area, so the check still passes if the vertices start from a different corner.
  EXPECT_NEAR(ShoelaceArea(out[0]), 10.5 * 17.5, 1e-3);
}

TEST(ErodeOffset, VertexOutsideTheIntegerRangeLeavesTheContourAlone) {
  const Contour broken{{0, 0}, {1e12f, 0}, {0, 10}};
  LogCapture log;
  const auto out = ErodeOffset(broken, true, 1.0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], broken);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace zorv::poly
