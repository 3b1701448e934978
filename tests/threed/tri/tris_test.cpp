#include "threed/tri/tris.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mlog/log.h"

namespace zorv::tri {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Vertex At(float z, float x = 0) { return {x, 0, z}; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::path(testing::TempDir()) / name).string();
}

using test::LogCapture;

TEST(Tris, RotationStartsAtLowestVertexKeepingWinding) {
  // Input corners are told apart by X (0, 1, 2); want lists the stored X order.
  struct Case {
    float za, zb, zc;
    std::array<float, 3> want;
  } cases[] = {
      {0, 1, 2, {0, 1, 2}},  // a lowest
      {2, 0, 1, {1, 2, 0}},  // b lowest
      {1, 2, 0, {2, 0, 1}},  // c lowest
      {1, 1, 2, {1, 2, 0}},  // a.Z == b.Z < c.Z starts at b
      {2, 2, 2, {2, 0, 1}},  // all equal starts at c
      {1, 2, 1, {2, 0, 1}},  // a.Z == c.Z < b.Z starts at c
      {2, 1, 1, {2, 0, 1}},  // b.Z == c.Z < a.Z starts at c
  };
  for (const auto& c : cases) {
    Tris t;
    t.InsertTri(At(c.za, 0), At(c.zb, 1), At(c.zc, 2));
    const auto tri = t.Tri(0);
    EXPECT_EQ((std::array<float, 3>{tri[0].X, tri[1].X, tri[2].X}), c.want)
        << c.za << " " << c.zb << " " << c.zc;
  }
}

TEST(Tris, DeduplicationFollowsFloatEquality) {
  Tris t;
  t.Allocate(0, 1);
  EXPECT_EQ(t.AddVertex({1, 2, 3}), 0u);
  EXPECT_EQ(t.AddVertex({4, 5, 6}), 1u);
  EXPECT_EQ(t.AddVertex({1, 2, 3}), 0u);
  EXPECT_EQ(t.AddVertex({0, 0, 0}), 2u);
  EXPECT_EQ(t.AddVertex({-0.0f, 0, -0.0f}), 2u);  // signed zeros are one position
  EXPECT_EQ(t.AddVertex({0, -0.0f, 0}), 2u);
  EXPECT_EQ(t.AddVertex({1, kNaN, 3}), 3u);       // NaN never matches ...
  EXPECT_EQ(t.AddVertex({1, kNaN, 3}), 4u);       // ... not even itself
  EXPECT_EQ(t.AddVertex({1, 2, 3.0000002f}), 5u);  // no tolerance
  EXPECT_EQ(t.vCount, 6u);
  ASSERT_EQ(t.V.size(), 6u);
  EXPECT_EQ(t.V[5].Z, 3.0000002f);
}

TEST(Tris, AllocatePresizesAndAddTriFillsSlots) {
  Tris t;
  t.Allocate(6, 0);
  EXPECT_EQ(t.TriCount, 6u);
  EXPECT_EQ(t.T.size(), 18u);
  EXPECT_EQ(t.V.size(), 4u);  // 6 / 3 * 2
  t.AddTri(2, {0, 0, 0}, {1, 0, 0}, {0, 1, 1});
  t.AddTri(0, {0, 0, 0}, {1, 0, 0}, {5, 5, 5});
  // Ids are given in the rotated order: (1,0,0) first, then (0,1,1), (0,0,0).
  EXPECT_EQ(t.VertexIDs(2), (std::array<uint32_t, 3>{0, 1, 2}));
  EXPECT_EQ(t.VertexIDs(0), (std::array<uint32_t, 3>{0, 3, 2}));
  EXPECT_EQ(t.V.size(), 4u);  // filled the pre-sized slots, no growth yet
  t.AddTri(1, {7, 7, 7}, {8, 8, 8}, {9, 9, 9});
  EXPECT_EQ(t.V.size(), 7u);  // then appended
  EXPECT_EQ(t.vCount, 7u);
  EXPECT_THROW(t.AddTri(6, {}, {}, {}), std::out_of_range);
}

TEST(Tris, InsertTriLeavesTriCount) {
  Tris t;
  t.InsertTri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  t.InsertTri({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(t.TriCount, 0u);
  EXPECT_EQ(t.Len(), 2u);
  EXPECT_EQ(t.vCount, 4u);
}

TEST(Tris, FinalizedTrimsReleasesMapAndLogs) {
  LogCapture log;
  Tris t;
  t.Allocate(30, 0);
  for (uint32_t i = 0; i < 30; ++i) {
    const float f = static_cast<float>(i);
    t.AddTri(i, {f, 0, 0}, {f, 1, 0}, {f + 1, 0, 1});
  }
  EXPECT_GT(t.Sort.capacity(), 0u);
  const uint32_t used = t.vCount;
  t.Finalized();
  EXPECT_EQ(t.V.size(), used);
  EXPECT_EQ(t.Sort.size(), 0u);
  EXPECT_EQ(t.Sort.capacity(), 0u);  // memory really given back
  EXPECT_TRUE(log.Has("\"module\":\"TRI\",\"level\":\"Notice\",\"msg\":\"Triangles arranged 30 "
                      "Details 30 " + std::to_string(used)))
      << (log.lines.empty() ? "" : log.lines.back());
  // Adding after Finalized no longer finds earlier positions.
  EXPECT_EQ(t.AddVertex({0, 0, 0}), used);
}

TEST(Tris, SortKeysTruncateTenthsTowardZero) {
  Tris t;
  for (float z : {0.11f, 0.19f, -0.05f, 0.05f, -0.15f, 2.0f, 0.3f}) {
    t.InsertTri(At(z), At(z + 1, 1), At(z + 1, 2));
  }
  EXPECT_EQ(t.SortKey(0), 1);
  EXPECT_EQ(t.SortKey(1), 1);
  EXPECT_EQ(t.SortKey(2), 0);
  EXPECT_EQ(t.SortKey(3), 0);  // the bucket around zero is twice as wide
  EXPECT_EQ(t.SortKey(4), -1);
  EXPECT_EQ(t.SortKey(5), 20);
  // 0.3f * 10 in float32 is exactly 3.
  EXPECT_EQ(t.SortKey(6), 3);
  EXPECT_FALSE(t.Less(0, 1));
  EXPECT_FALSE(t.Less(1, 0));
  EXPECT_TRUE(t.Less(4, 2));
}

TEST(Tris, SwapExchangesIds) {
  Tris t;
  t.InsertTri({0, 0, 0}, {1, 0, 1}, {0, 1, 1});
  t.InsertTri({5, 0, 2}, {6, 0, 3}, {5, 1, 3});
  const auto a = t.VertexIDs(0), b = t.VertexIDs(1);
  t.Swap(0, 1);
  EXPECT_EQ(t.VertexIDs(0), b);
  EXPECT_EQ(t.VertexIDs(1), a);
  EXPECT_THROW(t.Swap(0, 2), std::out_of_range);
}

// Sorted means non-decreasing keys, with every triangle (its id triple) kept.
void CheckSorted(Tris& t, std::vector<std::array<uint32_t, 3>> before) {
  ASSERT_EQ(t.Len(), before.size());
  std::vector<std::array<uint32_t, 3>> after;
  for (size_t i = 0; i < t.Len(); ++i) after.push_back(t.VertexIDs(i));
  for (size_t i = 1; i < t.Len(); ++i) ASSERT_LE(t.SortKey(i - 1), t.SortKey(i)) << i;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

TEST(Tris, SortByZOrdersByKeyInBothRanges) {
  // A model-sized key range (counting) and one spread over huge heights
  // (comparison sort) must give the same kind of result.
  for (float scale : {1.0f, 1e12f}) {
    LogCapture log;
    Tris t;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> z(-50, 150);
    std::vector<std::array<uint32_t, 3>> before;
    for (int i = 0; i < 5000; ++i) {
      const float a = z(rng) * scale, b = z(rng) * scale, c = z(rng) * scale;
      t.InsertTri({1, 0, a}, {0, 1, b}, {1, 1, c});
      before.push_back(t.VertexIDs(i));
    }
    t.InsertTri({0, 0, kNaN}, {1, 0, 1}, {0, 1, 2});  // keeps a defined place
    before.push_back(t.VertexIDs(5000));
    t.SortByZ();
    CheckSorted(t, before);
    EXPECT_TRUE(log.Has("\"msg\":\"Arranging triangles\""));
  }
}

TEST(Tris, SortByZOfTinyStores) {
  Tris empty;
  empty.SortByZ();
  EXPECT_EQ(empty.Len(), 0u);
  Tris one;
  one.InsertTri({0, 0, 3}, {1, 0, 4}, {0, 1, 4});
  one.SortByZ();
  EXPECT_EQ(one.Tri(0)[0].Z, 3);
}

TEST(Tris, AccessOperations) {
  Tris t;
  t.InsertTri({0, 0, 2}, {4, 0, 0}, {0, 3, 5});  // stored from the second corner
  EXPECT_EQ(t.GetVertex(0, 0).Z, 0);
  EXPECT_EQ(t.GetVertexID(0, 0), 0u);  // ids follow the stored order
  EXPECT_EQ(t.Tri(0)[2].Z, 2);
  EXPECT_EQ(t.BiggestZ(0), 5);
  t.GetVertex(0, 1).Z = 7;  // writable in place
  EXPECT_EQ(t.V[t.GetVertexID(0, 1)].Z, 7);
  EXPECT_EQ(t.BiggestZ(0), 7);
  EXPECT_THROW(t.GetVertex(1, 0), std::out_of_range);
  EXPECT_THROW(t.GetVertexID(0, 3), std::out_of_range);

  Tris flat;
  flat.InsertTri({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  EXPECT_EQ(flat.Normal(0).Z, 1);
  EXPECT_FLOAT_EQ(flat.Area(0), 2);
  flat.InsertTri({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  EXPECT_EQ(flat.Normal(1).X, 0);  // degenerate: zero normal, not NaN
  EXPECT_EQ(flat.Normal(1).Z, 0);
}

TEST(Tris, IsCuttable) {
  Tris t;
  t.InsertTri({0, 0, 1}, {1, 0, 2}, {0, 1, 3});
  t.InsertTri({0, 0, 4}, {1, 0, 4}, {0, 1, 4});
  EXPECT_TRUE(t.IsCuttable(0, 1));    // exactly at the lowest vertex
  EXPECT_TRUE(t.IsCuttable(0, 2.5f));
  EXPECT_FALSE(t.IsCuttable(0, 3));   // exactly at the highest vertex
  EXPECT_FALSE(t.IsCuttable(0, 0.5f));
  EXPECT_FALSE(t.IsCuttable(1, 4));   // flat triangles never
  EXPECT_FALSE(t.IsCuttable(1, 3.9f));
}

TEST(Tris, CalculateIntersections) {
  Tris t;
  t.InsertTri({0, 0, 0}, {10, 0, 10}, {0, 10, 10});   // A low, B and C high
  t.InsertTri({0, 0, 0}, {10, 0, 5}, {0, 10, 10});    // B in the middle
  t.InsertTri({2, 3, 1}, {8, 3, 1}, {5, 9, 4});       // flat lowest edge
  struct Case {
    size_t tri;
    float z;
    point::Point want;
  } cases[] = {
      {0, 5, {5, 0, 0, 5, 0}},    // A-B then A-C: returns at once
      {0, 0, {0, 0, 0, 0, 0}},    // at A: both ends are A
      {1, 5, {10, 0, 0, 5, 1}},   // through B exactly: one end is B
      {1, 7.5f, {0, 7.5f, 5, 5, 1}},  // A-C and B-C
      {1, 2.5f, {5, 0, 0, 2.5f, 1}},
  };
  for (const auto& c : cases) {
    const point::Point p = t.CalculateIntersections(c.tri, c.z);
    EXPECT_FLOAT_EQ(p.X1, c.want.X1) << c.tri << " z=" << c.z;
    EXPECT_FLOAT_EQ(p.Y1, c.want.Y1) << c.tri << " z=" << c.z;
    EXPECT_FLOAT_EQ(p.X2, c.want.X2) << c.tri << " z=" << c.z;
    EXPECT_FLOAT_EQ(p.Y2, c.want.Y2) << c.tri << " z=" << c.z;
    EXPECT_EQ(p.TriID, c.want.TriID);
  }
  // A flat lowest edge in the plane gives a zero-length segment at the
  // stored first corner (ties store the later corner first).
  const auto tri = t.Tri(2);
  ASSERT_EQ(tri[0].Z, 1);
  const point::Point flat = t.CalculateIntersections(2, 1);
  EXPECT_EQ(flat.X1, tri[0].X);
  EXPECT_EQ(flat.Y1, tri[0].Y);
  EXPECT_EQ(flat.X2, tri[0].X);
  EXPECT_EQ(flat.Y2, tri[0].Y);
  EXPECT_EQ(flat.TriID, 2u);
}

TEST(Tris, SaveSTLOfEmptyStoreIsHeaderOnly) {
  const std::string path = TempPath("empty.stl");
  Tris t;
  ASSERT_FALSE(t.SaveSTL(path));
  const auto bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 84u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Tris, SaveSTLCustomWritesListedTrianglesInStoredOrder) {
  const std::string path = TempPath("custom.stl");
  Tris t;
  t.InsertTri({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  t.InsertTri({0, 0, 5}, {1, 0, 1}, {0, 1, 2});  // stored from (1, 0, 1)
  const uint32_t ids[] = {1, 0, 1};
  ASSERT_FALSE(t.SaveSTLCustom(path, ids));
  const auto b = ReadAll(path);
  ASSERT_EQ(b.size(), 84u + 3 * 50);
  uint32_t count;
  std::memcpy(&count, &b[80], 4);
  EXPECT_EQ(count, 3u);
  auto f = [&](size_t off) {
    float v;
    std::memcpy(&v, &b[off], 4);
    return v;
  };
  for (int k = 0; k < 3; ++k) {
    const size_t base = 84 + 50 * static_cast<size_t>(k);
    EXPECT_EQ(f(base), 0);  // no normal is written
    EXPECT_EQ(f(base + 4), 0);
    EXPECT_EQ(f(base + 8), 0);
    EXPECT_EQ(b[base + 48], 0);
    EXPECT_EQ(b[base + 49], 0);
    const auto tri = t.Tri(ids[k]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(f(base + 12 + 12 * c), tri[c].X);
      EXPECT_EQ(f(base + 16 + 12 * c), tri[c].Y);
      EXPECT_EQ(f(base + 20 + 12 * c), tri[c].Z);
    }
  }
  EXPECT_EQ(f(84 + 12 + 8), 1);  // first facet is triangle 1, lowest corner first
}

TEST(Tris, SaveSTLTruncatesAndReportsOpenFailure) {
  const std::string path = TempPath("trunc.stl");
  { std::ofstream(path) << std::string(5000, 'x'); }
  Tris t;
  t.InsertTri({0, 0, 0}, {1, 0, 0}, {0, 1, 1});
  ASSERT_FALSE(t.SaveSTL(path));
  EXPECT_EQ(ReadAll(path).size(), 134u);

  const Error err = t.SaveSTL(TempPath("no/such/folder/x.stl"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("no/such/folder/x.stl"), std::string::npos) << err.message();
  const uint32_t bad[] = {3};
  EXPECT_THROW((void)t.SaveSTLCustom(path, bad), std::out_of_range);
}

}  // namespace
}  // namespace zorv::tri
