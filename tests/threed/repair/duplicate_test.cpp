/*
 * Checks that FixDplctFct drops every later copy of a facet, whether rotated or mirrored, keeps
 * the first one and any facet differing by a corner, and leaves the neighbour table consistent.
 */
#include <gtest/gtest.h>

#include "threed/repair/fixer.h"
#include "threed/repair/repair_helpers.h"

namespace zorv::repair {
namespace {

using repairtest::Ids;

TEST(FixDplctFct, LaterCopiesGoInAnyOrderOrWinding) {
  std::vector<tri::Vertex> v(13);
  // Vertex i sits at (i, i*i, 0), so no two ids share a position.
  for (size_t i = 0; i < v.size(); ++i) v[i] = {static_cast<float>(i), static_cast<float>(i * i), 0};
  struct Case {
    std::vector<Ids> in, want;
  } cases[] = {
      {{{5, 9, 12}, {1, 2, 3}, {12, 9, 5}}, {{5, 9, 12}, {1, 2, 3}}},  // mirror
      {{{5, 9, 12}, {9, 12, 5}, {12, 5, 9}}, {{5, 9, 12}}},          // rotations
      {{{12, 9, 5}, {5, 9, 12}}, {{12, 9, 5}}},                      // the first stays
      {{{1, 2, 3}, {1, 2, 4}}, {{1, 2, 3}, {1, 2, 4}}},              // no copies
  };
  for (const auto& c : cases) {
    tri::Tris m = repairtest::MakeMesh(v, c.in);
    Fixer fx = NewFixer(m);
    fx.buildNbrs();
    EXPECT_FALSE(fx.FixDplctFct());
    EXPECT_EQ(repairtest::FacetsOf(m), c.want);
    EXPECT_TRUE(repairtest::NbrProblems(fx).empty());
  }
}

}  // namespace
}  // namespace zorv::repair
