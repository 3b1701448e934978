#include "threed/mesh/face_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorv::mesh {
namespace {

// Signed area of the triangles in the plane of the face (projected on the
// given axis pair), and of the polygon itself by the shoelace rule.
double TriArea(const std::vector<tri::Vertex>& p, const std::array<uint32_t, 3>& t) {
  const tri::Vertex n = p[t[1]].Sub(p[t[0]]).Cross(p[t[2]].Sub(p[t[0]]));
  return std::sqrt(double(n.X) * n.X + double(n.Y) * n.Y + double(n.Z) * n.Z) / 2;
}

TEST(TriangulateFace, EveryFaceGivesCornersMinusTwoTrianglesCoveringIt) {
  struct Case {
    const char* name;
    std::vector<tri::Vertex> corners;
    double area;
  } cases[] = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.5},
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1},
      {"square turned the other way", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1},
      {"upright pentagon", {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 1}}, 3},
      {"L in a side wall", {{0, 0, 0}, {0, 2, 0}, {0, 2, 1}, {0, 1, 1}, {0, 1, 2}, {0, 0, 2}}, 3},
      {"arrow, notch at the third corner", {{0, 0, 5}, {4, 0, 5}, {2, 1, 5}, {4, 2, 5}, {0, 2, 5}}, 6},
      {"star", {{0, 3, 0}, {1, 1, 0}, {3, 1, 0}, {1.5f, -0.5f, 0}, {2, -3, 0}, {0, -1.5f, 0},
                {-2, -3, 0}, {-1.5f, -0.5f, 0}, {-3, 1, 0}, {-1, 1, 0}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::array<uint32_t, 3>> out;
    ASSERT_TRUE(TriangulateFace(c.corners, out));
    ASSERT_EQ(out.size(), c.corners.size() - 2) << c.name;
    double sum = 0;
    tri::Vertex normal{};
    for (size_t k = 0; k < c.corners.size(); ++k) {
      const tri::Vertex& a = c.corners[k];
      const tri::Vertex& b = c.corners[(k + 1) % c.corners.size()];
      normal = normal.Add(a.Cross(b));
    }
    for (const auto& t : out) {
      sum += TriArea(c.corners, t);
      // Each triangle faces the same side as the face.
      const tri::Vertex n =
          c.corners[t[1]].Sub(c.corners[t[0]]).Cross(c.corners[t[2]].Sub(c.corners[t[0]]));
      EXPECT_GT(n.Dot(normal), 0) << c.name;
    }
    // Triangles that do not overlap and stay inside sum to the face's area.
    const double want = c.area > 0 ? c.area
                                   : std::sqrt(double(normal.Dot(normal))) / 2;
    EXPECT_NEAR(sum, want, 1e-5) << c.name;
  }
}

TEST(TriangulateFace, CornersOnOneLineStillGiveTheirTriangles) {
  std::vector<std::array<uint32_t, 3>> out;
  const std::vector<tri::Vertex> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  EXPECT_TRUE(TriangulateFace(line, out));
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  EXPECT_TRUE(TriangulateFace(std::vector<tri::Vertex>{{0, 0, 0}, {1, 0, 0}}, out));
  EXPECT_TRUE(out.empty());
}

TEST(TriangulateFace, HugeFacesAreFannedWhenConvexAndRefusedOtherwise) {
  // A circle of 20,000 corners is fanned at once; a comb of more corners
  // than can be cut is refused rather than cut for hours.
  std::vector<tri::Vertex> circle;
  for (int i = 0; i < 20000; ++i) {
    const double a = 2 * 3.14159265358979 * i / 20000;
    circle.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), 0});
  }
  std::vector<std::array<uint32_t, 3>> out;
  EXPECT_TRUE(TriangulateFace(circle, out));
  EXPECT_EQ(out.size(), circle.size() - 2);

  std::vector<tri::Vertex> comb;
  for (int i = 0; i <= static_cast<int>(kMaxCutCorners); ++i) {
    comb.push_back({static_cast<float>(i), static_cast<float>(i % 2 ? 1 : 3), 0});
  }
  comb.push_back({static_cast<float>(kMaxCutCorners), 0, 0});
  comb.push_back({0, 0, 0});
  out.clear();
  ASSERT_GT(comb.size(), kMaxCutCorners);
  EXPECT_FALSE(TriangulateFace(comb, out));
  EXPECT_TRUE(out.empty());
  comb.resize(20);
  comb.push_back({19, 0, 0});
  comb.push_back({0, 0, 0});
  EXPECT_TRUE(TriangulateFace(comb, out));
  EXPECT_EQ(out.size(), comb.size() - 2);
}

}  // namespace
}  // namespace zorv::mesh
