/*
 * Tests SplitFields, which splits a line at runs of white space, and the ParseFloat32,
 * ParseFloat64 and ParseInt64 parsers. Each parser case gives the text, whether the parse should
 * succeed and the value expected on success.
 */
#include "threed/mesh/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorv::mesh {
namespace {

// Wraps SplitFields. count receives the number the splitter reports, and only the first min(count,
// max) fields are returned as strings. The tests keep max at 4, within the 8 slots of f.
std::vector<std::string> Split(std::string_view line, size_t max, size_t* count) {
  std::string_view f[8];
  *count = SplitFields(line, f, max);
  return std::vector<std::string>(f, f + std::min(*count, max));
}

TEST(Fields, SplitAtRunsOfWhiteSpace) {
  size_t n;
  EXPECT_TRUE(Split("", 4, &n).empty());
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(Split(" \t\r\v\f", 4, &n).empty());
  EXPECT_EQ(n, 0u);
  // Runs of tab, CR, VT, FF and spaces separate fields, and leading and trailing runs give no
  // empty fields.
  EXPECT_EQ(Split("  vertex\t1  2 3\r", 4, &n), (std::vector<std::string>{"vertex", "1", "2", "3"}));
  EXPECT_EQ(n, 4u);
  // Seven fields with max 4 report a count of 5, one past max, not the full seven.
  EXPECT_EQ(Split("vertex 1 2 3 4 5 6", 4, &n).size(), 4u);
  EXPECT_EQ(n, 5u);  // more than max
  // Slashes do not separate fields, so face references like 1/2/3 and 4//5 stay whole.
  EXPECT_EQ(Split("f 1/2/3 4//5", 4, &n), (std::vector<std::string>{"f", "1/2/3", "4//5"}));
  EXPECT_EQ(n, 3u);
}

TEST(Fields, FloatRules) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"1.5", true, 1.5f},       {"-2", true, -2},         {"+3.25", true, 3.25f},
      {".5", true, 0.5f},        {"5.", true, 5},          {"1e3", true, 1000},
      {"1.5x", false, 0},        {"", false, 0},           {"+", false, 0},
      {"++1", false, 0},         {"abc", false, 0},        {"1,5", false, 0},
      {"1e39", true, std::numeric_limits<float>::infinity()},
      {"-1e39", true, -std::numeric_limits<float>::infinity()},
      {"1e-50", true, 0},        {"inf", true, std::numeric_limits<float>::infinity()},
  };
  // Overflow gives a signed infinity and underflow gives 0, not a failure. Trailing junk, empty
  // text, a lone or doubled sign and a comma decimal all fail.
  for (const auto& c : cases) {
    // v starts at -99, so a successful parse has to overwrite it.
    float v = -99;
    EXPECT_EQ(ParseFloat32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  float v;
  EXPECT_TRUE(ParseFloat32("nan", v));
  EXPECT_TRUE(std::isnan(v));
  double d;
  EXPECT_TRUE(ParseFloat64("0.1", d));
  EXPECT_EQ(d, 0.1);
  // 1e39 overflows a float but fits a double, so ParseFloat64 keeps it exact.
  EXPECT_TRUE(ParseFloat64("1e39", d));
  EXPECT_EQ(d, 1e39);
}

TEST(Fields, IntegerRules) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"12", true, 12}, {"+3", true, 3},  {"-4", true, -4}, {"0", true, 0},
      {"1/2", false, 0}, {"", false, 0},  {"1.0", false, 0}, {"99999999999999999999", false, 0},
  };
  // Integers reject fractions, slashes and a 20-digit value past the int64 range rather than
  // wrapping.
  for (const auto& c : cases) {
    int64_t v = -99;
    EXPECT_EQ(ParseInt64(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace zorv::mesh
