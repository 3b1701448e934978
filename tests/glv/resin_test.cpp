#include "glv/resin.h"

#include <gtest/gtest.h>

namespace zorv::glv {
namespace {

TEST(ResinColor, FirstMatchingResinAndBlackLightened) {
  EXPECT_EQ(ResinColor(1), "");  // the list starts empty
  SetResins({{1, "#ff0000"}, {2, "#000000"}, {1, "#00ff00"}, {3, "#000000 "}});
  EXPECT_EQ(ResinColor(1), "#ff0000");
  EXPECT_EQ(ResinColor(2), "#333333");
  EXPECT_EQ(ResinColor(3), "#000000 ");  // only exactly "#000000" is lightened
  EXPECT_EQ(ResinColor(4), "");
  SetResins({});
  EXPECT_EQ(ResinColor(1), "");
}

}  // namespace
}  // namespace zorv::glv
