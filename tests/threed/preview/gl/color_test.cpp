#include "threed/preview/gl/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "threed/preview/gl/hex_color.h"

namespace zorv::gl {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Color, ArithmeticIsChannelWise) {
  const Color c{0.5f, 0.25f, 2, 1};
  const Color d{0.25f, 0.5f, -1, 0.5f};
  EXPECT_EQ(c.Add(d), (Color{0.75f, 0.75f, 1, 1.5f}));
  EXPECT_EQ(c.Mul(d), (Color{0.125f, 0.125f, -2, 0.5f}));
  EXPECT_EQ(c.MulScalar(2), (Color{1, 0.5f, 4, 2}));
  EXPECT_EQ(c.Alpha(0.125f), (Color{0.5f, 0.25f, 2, 0.125f}));
}

TEST(Color, MinPropagatesNaNAndPrefersNegativeZero) {
  const Color m = Color{kNaN, 2, -0.0f, 0.5f}.Min({1, kNaN, 0.0f, 0.25f});
  EXPECT_TRUE(std::isnan(m.R));
  EXPECT_TRUE(std::isnan(m.G));
  EXPECT_EQ(m.B, 0.0f);
  EXPECT_TRUE(std::signbit(m.B));
  EXPECT_EQ(m.A, 0.25f);
}

TEST(Color, NRGBALimitsEachChannelThenTruncates) {
  struct Case {
    Color in;
    std::array<uint8_t, 4> want;
  };
  const Case cases[] = {
      {{1.5f, -0.2f, 0.5f, 1}, {255, 0, 127, 255}},
      {{0, 1, 0.999f, 0.0039f}, {0, 255, 254, 0}},
      {{0.8f, 0.8f, 0.8f, 1}, {204, 204, 204, 255}},
      {{kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 2},
       {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in.NRGBA(), c.want) << c.in.R << " " << c.in.G << " " << c.in.B << " " << c.in.A;
  }
}

TEST(HexColor, ReadsThreeFourSixOrEightDigits) {
  struct Case {
    const char* text;
    Color want;
  };
  const Case cases[] = {
      {"#fff", {1, 1, 1, 1}},
      {"#0008", {0, 0, 0, 0.53333336f}},
      {"12", {0, 0, 0, 1}},           // two digits: nothing is read
      {"#zz0000", {0, 0, 0, 1}},      // stops at once
      {"#00000000", {0, 0, 0, 0}},
      {"#000", {0, 0, 0, 1}},
      {"#CCCCCC", {0.8f, 0.8f, 0.8f, 1}},
      {"ff0000", {1, 0, 0, 1}},       // no "#" needed
      {"##00fF00##", {0, 1, 0, 1}},   // every "#" around is dropped, case is free
      {"#ff000080", {1, 0, 0, 128.0f / 255}},
      {"#f00", {1, 0, 0, 1}},
      {"#1z0000", {1.0f / 255, 0, 0, 1}},  // a component cut short keeps its digit
      {"#ff00zz", {1, 0, 0, 1}},           // read components keep their values
      {"#00z8", {0, 0, 0, 1}},             // alpha never read stays opaque
      {"#12345", {0, 0, 0, 1}},            // five digits: nothing is read
      {"", {0, 0, 0, 1}},
      {"#", {0, 0, 0, 1}},
      {"#f f", {1, 0, 0, 1}},              // a space ends the reading
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexColor(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace zorv::gl
