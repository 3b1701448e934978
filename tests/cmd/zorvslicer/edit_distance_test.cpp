/*
 * Tests EditDistance as the fewest single-character insertions, deletions and substitutions. Each
 * case runs in both argument orders.
 */
#include "zorvslicer/edit_distance.h"

#include <gtest/gtest.h>

namespace zorv::zorvslicer {
namespace {

TEST(EditDistance, CountsTheFewestSingleCharacterEdits) {
  struct Case {
    const char* a;
    const char* b;
    size_t want;
  } cases[] = {
      {"", "", 0},           {"thickness", "thickness", 0}, {"thicknes", "thickness", 1},
      {"thikcness", "thickness", 2}, {"", "abc", 3},        {"abc", "", 3},
      {"kitten", "sitting", 3},      {"resolutoin", "resolution", 2},
  };
  // A swap of two neighbours counts as two edits, as "thikcness" and "resolutoin" show, and
  // against an empty word the distance is the other word's length.
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
