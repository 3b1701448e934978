/*
 * Tests the per-vertex triangle index of cache::Layer on a four-triangle strip. Add lists each
 * triangle under each of its corner vertices in the order added and raises Length. Remove drops a
 * triangle from every list and keeps the others in order. Pop hands back the triangles still
 * present in the order they were added and gives 0 once none are left. Strip builds the fixture
 * and List copies one vertex's span so it can be compared as a vector.
 */
#include "threed/cache/layer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv::cache {
namespace {

// A strip of four triangles over vertices 0..5 (ids assigned in order):
// t0 = 0,1,2  t1 = 1,3,2  t2 = 2,3,4  t3 = 3,5,4
tri::Tris Strip() {
  tri::Tris t;
  const tri::Vertex v[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, 2, 4}, {1, 2, 5}};
  for (const auto& p : v) t.AddVertex(p);
  // Twelve corner ids make four triangles of three corners each, so TriCount is 4.
  t.T = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  t.TriCount = 4;
  return t;
}

std::vector<uint32_t> List(const Layer& c, uint32_t v) {
  auto s = c.Triangles(v);
  return {s.begin(), s.end()};
}

TEST(Layer, AddIndexesEveryVertexInOrder) {
  const tri::Tris t = Strip();
  Layer c(t, 7);
  EXPECT_EQ(c.LayerID, 7);
  EXPECT_EQ(c.Length, 0);
  for (uint32_t i = 0; i < 4; ++i) c.Add(i);
  EXPECT_EQ(c.Length, 4);
  // Vertex 2 is a corner of t0, t1 and t2, so its list is 0,1,2. Vertex 5 is a corner of t3 only,
  // and vertex 99 is in no triangle, so its list is empty.
  EXPECT_EQ(List(c, 2), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(List(c, 3), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(List(c, 5), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(List(c, 99).empty());
}

TEST(Layer, RemoveDropsTheTriangleEverywhereKeepingOrder) {
  const tri::Tris t = Strip();
  Layer c(t, 1);
  for (uint32_t i = 0; i < 4; ++i) c.Add(i);
  // Removing t2 takes it out of the lists of vertices 2, 3 and 4 at once. Vertex 3 goes from 1,2,3
  // to 1,3, and the triangles left keep their order.
  c.Remove(2);
  EXPECT_EQ(c.Length, 3);
  EXPECT_FALSE(c.Has(2));
  EXPECT_TRUE(c.Has(1));
  EXPECT_EQ(List(c, 2), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(List(c, 3), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(List(c, 4), (std::vector<uint32_t>{3}));
}

TEST(Layer, PopYieldsInsertionOrderSkippingRemoved) {
  const tri::Tris t = Strip();
  Layer c(t, 1);
  for (uint32_t i = 0; i < 4; ++i) c.Add(i);
  c.Remove(0);  // taken by a neighbour search before any Pop
  // t0 was removed before this, so the first Pop skips it and yields t1. Once t2 is removed too,
  // the next Pop yields t3.
  EXPECT_EQ(c.Pop(), 1u);
  c.Remove(2);
  EXPECT_EQ(c.Pop(), 3u);
  EXPECT_EQ(c.Length, 0);
  EXPECT_TRUE(List(c, 3).empty());
  // Nothing left: 0, and the count stays at 0.
  EXPECT_EQ(c.Pop(), 0u);
  EXPECT_EQ(c.Length, 0);
}

// Triangles come in rising order from the store, but any order works.
TEST(Layer, TrianglesAddedOutOfOrderAreFoundAndRemoved) {
  const tri::Tris t = Strip();
  Layer c(t, 1);
  for (uint32_t i : {2u, 0u, 3u, 1u}) c.Add(i);
  // Vertex 3 belongs to t1, t2 and t3, and they are listed in the order they were added (2, 3, 1),
  // not in id order.
  EXPECT_EQ(List(c, 3), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_TRUE(c.Has(0));
  EXPECT_FALSE(c.Has(7));
  c.Remove(0);
  EXPECT_FALSE(c.Has(0));
  EXPECT_TRUE(c.Has(2));
  EXPECT_EQ(List(c, 2), (std::vector<uint32_t>{2, 1}));
  // Pops follow the order 2,0,3,1 with 0 removed; the fourth Pop gives 0 because nothing is left.
  EXPECT_EQ(c.Pop(), 2u);
  EXPECT_EQ(c.Pop(), 3u);
  EXPECT_EQ(c.Pop(), 1u);
  EXPECT_EQ(c.Pop(), 0u);
  EXPECT_EQ(c.Length, 0);
}

TEST(Layer, RepeatedCornerIdListedPerCornerAndRemovedFully) {
  tri::Tris t;
  for (int k = 0; k < 3; ++k) t.AddVertex({static_cast<float>(k), 0, static_cast<float>(k)});
  t.T = {0, 0, 1, 0, 1, 2};  // triangle 0 repeats vertex 0
  t.TriCount = 2;
  Layer c(t, 1);
  c.Add(0);
  c.Add(1);
  // Triangle 0 uses vertex 0 at two corners, so 0 appears twice in that vertex's list. Remove(0)
  // clears both entries.
  EXPECT_EQ(List(c, 0), (std::vector<uint32_t>{0, 0, 1}));
  c.Remove(0);
  EXPECT_EQ(List(c, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(c.Pop(), 1u);
}

}  // namespace
}  // namespace zorv::cache
