#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "gl_fixtures.h"
#include "threed/preview/gl/context.h"

namespace zorv::gl {
namespace {

using testing::At;
using testing::Covered;
using testing::FlatShader;
using testing::Store;

constexpr int kSide = 64;  // picture side; cells of 8 x 8 pixels
constexpr int kCells = kSide / 8;

// One corner triangle (36 pixels) in every cell of an 8 x 8 grid, `layers`
// times over at the same place: the triangles all share the cells' corner
// positions, so a large store stays small in memory. Every triangle covers
// exactly 36 pixels, so a complete drawing counts 36 per triangle.
tri::Tris Grid(const Context& c, int layers) {
  std::vector<tri::Vertex> v;
  for (int y = 0; y <= kCells; ++y) {
    for (int x = 0; x <= kCells; ++x) v.push_back(At(c, float(8 * x), float(8 * y)));
  }
  auto id = [](int x, int y) { return uint32_t(y * (kCells + 1) + x); };
  std::vector<uint32_t> t;
  t.reserve(size_t(layers) * kCells * kCells * 3);
  for (int l = 0; l < layers; ++l) {
    for (int y = 0; y < kCells; ++y) {
      for (int x = 0; x < kCells; ++x) {
        t.insert(t.end(), {id(x, y), id(x, y + 1), id(x + 1, y)});
      }
    }
  }
  return Store(std::move(v), std::move(t));
}

TEST(DrawTriangles, DrawsEveryTriangleOfTheStore) {
  Context c = NewContext(kSide, kSide);
  c.Shader = FlatShader({0, 1, 0, 1});
  const tri::Tris grid = Grid(c, 3);
  const RasterizeInfo info = c.DrawTriangles(grid);
  EXPECT_EQ(info.TotalPixels, 3u * 64 * 36);
  // Coincident layers: each later one passes the depth test again.
  EXPECT_EQ(info.UpdatedPixels, 3u * 64 * 36);
  EXPECT_EQ(Covered(c), 64 * 36);

  // The same picture as drawing them one by one.
  Context one = NewContext(kSide, kSide);
  one.Shader = c.Shader;
  for (size_t i = 0; i < grid.Len(); ++i) {
    const auto p = grid.Tri(i);
    one.DrawTriangle(p[0], p[1], p[2]);
  }
  EXPECT_EQ(one.ColorBuffer, c.ColorBuffer);
  EXPECT_EQ(one.DepthBuffer, c.DepthBuffer);
}

TEST(DrawTriangles, NeverReadsPastTheStore) {
  Context c = NewContext(kSide, kSide);
  c.Shader = FlatShader({0, 1, 0, 1});
  // More announced than stored (a facet with too few corners): only the
  // stored ones are drawn.
  tri::Tris more = Grid(c, 1);
  more.TriCount = 1000;
  EXPECT_EQ(c.DrawTriangles(more).TotalPixels, 64u * 36);

  // Fewer announced than stored: the announced count bounds the drawing.
  Context d = NewContext(kSide, kSide);
  d.Shader = c.Shader;
  tri::Tris fewer = Grid(d, 1);
  fewer.TriCount = 10;
  EXPECT_EQ(d.DrawTriangles(fewer).TotalPixels, 10u * 36);

  // A triangle naming a vertex that does not exist is passed over.
  Context e = NewContext(kSide, kSide);
  e.Shader = c.Shader;
  tri::Tris bad = Grid(e, 1);
  bad.T[4] = 5000;
  EXPECT_EQ(e.DrawTriangles(bad).TotalPixels, 63u * 36);

  Context f = NewContext(kSide, kSide);
  EXPECT_EQ(f.DrawTriangles(tri::Tris{}).TotalPixels, 0u);
}

TEST(DrawTriangles, StopFlagSetBeforehandDrawsNothing) {
  Context c = NewContext(kSide, kSide);
  c.Shader = FlatShader({0, 1, 0, 1});
  const tri::Tris grid = Grid(c, 2);
  c.Terminate(true);
  EXPECT_TRUE(c.IsTerminated());
  const RasterizeInfo info = c.DrawTriangles(grid);
  EXPECT_EQ(info.TotalPixels, 0u);
  EXPECT_EQ(info.UpdatedPixels, 0u);
  EXPECT_EQ(Covered(c), 0);
  const auto p = grid.Tri(0);
  EXPECT_EQ(c.DrawTriangle(p[0], p[1], p[2]).TotalPixels, 0u);

  c.Terminate(false);
  EXPECT_EQ(c.DrawTriangles(grid).TotalPixels, 2u * 64 * 36);
}

TEST(DrawTriangles, StopFlagEndsARunningDrawingWithWhatWasGathered) {
  Context c = NewContext(kSide, kSide);
  c.Shader = FlatShader({0, 1, 0, 1});
  constexpr int kLayers = 8000;  // 512,000 triangles: far longer than the wait below
  const tri::Tris grid = Grid(c, kLayers);
  auto running = std::async(std::launch::async, [&] { return c.DrawTriangles(grid); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Terminate(true);
  const RasterizeInfo info = running.get();
  EXPECT_LT(info.TotalPixels, uint64_t(kLayers) * 64 * 36);
  EXPECT_EQ(info.TotalPixels % 36, 0u);  // whole triangles only
}

TEST(DrawTriangles, EachContextHasItsOwnStopFlagUnlessShared) {
  Context a = NewContext(kSide, kSide);
  Context b = NewContext(kSide, kSide);
  a.Shader = b.Shader = FlatShader({0, 1, 0, 1});
  const tri::Tris grid = Grid(a, 1);
  a.Terminate(true);
  EXPECT_EQ(a.DrawTriangles(grid).TotalPixels, 0u);
  EXPECT_EQ(b.DrawTriangles(grid).TotalPixels, 64u * 36);

  auto flag = std::make_shared<StopFlag>();
  Context c = NewContext(kSide, kSide, flag);
  flag->Terminate(true);
  EXPECT_TRUE(c.IsTerminated());
  EXPECT_EQ(c.DrawTriangles(grid).TotalPixels, 0u);
}

}  // namespace
}  // namespace zorv::gl
