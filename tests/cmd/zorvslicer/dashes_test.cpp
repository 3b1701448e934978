/*
 * Tests NormalizeDashes, which gives a second dash to each word starting with exactly one, and
 * IsNegativeNumber, which decides which single-dash words are numbers.
 */
#include "zorvslicer/dashes.h"

#include <gtest/gtest.h>

namespace zorv::zorvslicer {
namespace {

TEST(NormalizeDashes, OneDashWordsGetASecond) {
  struct Case {
    std::vector<std::string> in, out;
  };
  // A value shaped like a negative number keeps its single dash, a lone "-" is left alone, and
  // words after a bare "--" stay as typed.
  const Case cases[] = {
      {{"-file", "x"}, {"--file", "x"}},
      {{"--file", "x"}, {"--file", "x"}},
      {{"-f=x"}, {"--f=x"}},
      {{"-f=-y.stl"}, {"--f=-y.stl"}},
      {{"-rep"}, {"--rep"}},
      {{"-hg", "3"}, {"--hg", "3"}},
      {{"-t", "-1"}, {"--t", "-1"}},
      {{"-a", "-0.5", "-b", "-.5", "-c", "-1e3", "-d", "-7E-2"},
       {"--a", "-0.5", "--b", "-.5", "--c", "-1e3", "--d", "-7E-2"}},
      {{"-"}, {"-"}},
      {{"-f", "x", "--", "-r", "-s"}, {"--f", "x", "--", "-r", "-s"}},
      {{"-1x"}, {"--1x"}},  // not a number
      {{"plain", ""}, {"plain", ""}},
  };
  for (const Case& k : cases) EXPECT_EQ(NormalizeDashes(k.in), k.out) << k.in[0];
}

TEST(IsNegativeNumber, OnlyNumbersAfterOneDash) {
  // Only the word's shape counts: "-1e999" passes though it lies beyond a double's range, while
  // "-inf", "-nan" and "-1.2.3" do not.
  for (const char* yes : {"-1", "-0", "-0.25", "-.5", "-1e3", "-1e999"}) {
    EXPECT_TRUE(IsNegativeNumber(yes)) << yes;
  }
  for (const char* no : {"-", "1", "--1", "-inf", "-nan", "-e", "-1.2.3", "-0x", ""}) {
    EXPECT_FALSE(IsNegativeNumber(no)) << no;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
