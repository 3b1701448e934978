#include "profile/color.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "profile/profile.h"

namespace zorv::profile {
namespace {

using RGB = std::array<uint8_t, 3>;

TEST(StrToRGB, ReadsFieldsUntilTheFirstMismatch) {
  struct Case {
    std::string text;
    RGB want;
  } cases[] = {
      {"", {255, 255, 255}},
      {"#ff8000", {255, 128, 0}},
      {"#FF8000", {255, 128, 0}},
      {"#ff00zz", {255, 0, 255}},  // blue does not match and stays 255
      {"#zz0000", {255, 255, 255}},
      {"#fff", {15, 15, 15}},   // four characters: one digit per field
      {"#0a9", {0, 10, 9}},
      {"#f80000ff", {248, 0, 0}},  // longer texts: two digits each, the rest ignored
      {"#f8000", {248, 0, 0}},     // the last field holds one digit
      {"#12", {18, 255, 255}},
      {"#1", {1, 255, 255}},       // a field may hold one digit only
      {"ff8000", {255, 255, 255}},  // no '#': nothing matches
      {"#f z000", {15, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToRGB(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(StrToRGB, ProfileColoursAreOpaque) {
  Struct p;
  p.FillColor = "#ff8000";
  EXPECT_EQ(p.FillRGB(), (std::array<uint8_t, 4>{255, 128, 0, 255}));
  // No colour set: white, opaque.
  EXPECT_EQ(p.BlankRGB(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace zorv::profile
