/*
 * Tests Place, which scales and turns a triangle store about its centre and stands it on the
 * plate, updating the bounds box too. PlaceShape builds a store from a test shape, measures its
 * box and places it. ExpectBox compares all six bounds. The cases check the boxes, and one test
 * checks that each triangle starts at its lowest corner with its winding kept.
 */
#include "threed/mesh/placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "slicer/slice/shapes.h"

namespace zorv::mesh {
namespace {

using zorv::testing::Box;

struct Placed {
  tri::Tris store;
  boundary::Boundaries box;
};

// The box is filled from every vertex before Place is called, so Place gets the unplaced bounds
// along with the store.
Placed PlaceShape(const zorv::testing::Shape& s, const format::Placement& p) {
  Placed out;
  out.store = zorv::testing::Store(s, false);
  for (const tri::Vertex& v : out.store.V) out.box.Update(v.X, v.Y, v.Z);
  Place(p, out.store, out.box);
  return out;
}

void ExpectBox(const boundary::Boundaries& b, float x0, float y0, float z0, float x1, float y1,
               float z1) {
  EXPECT_FLOAT_EQ(b.Xmin, x0);
  EXPECT_FLOAT_EQ(b.Ymin, y0);
  EXPECT_FLOAT_EQ(b.Zmin, z0);
  EXPECT_FLOAT_EQ(b.Xmax, x1);
  EXPECT_FLOAT_EQ(b.Ymax, y1);
  EXPECT_FLOAT_EQ(b.Zmax, z1);
}

TEST(Placement, TurnsAreAboutTheCentreAndTheModelStandsOnThePlate) {
  // Centre (5, 10, 4.5).
  const auto s = Box(0, 0, 2, 10, 20, 7);
  // Each Placement gives three scales and then turns about X, Y and Z in degrees, as the case
  // names and boxes show. With the default of all zeros the box is unchanged, still starting at z
  // 2.
  const struct {
    const char* name;
    format::Placement p;
    float box[6];
  } cases[] = {
      {"nothing", {}, {0, 0, 2, 10, 20, 7}},
      {"scale 2", {2, 2, 2, 0, 0, 0}, {-5, -10, 0, 15, 30, 10}},
      {"scale per axis", {1, 0.5, 3, 0, 0, 0}, {0, 5, 0, 10, 15, 15}},
      {"x 90", {1, 1, 1, 90, 0, 0}, {0, 7.5f, 0, 10, 12.5f, 20}},
      {"x -90", {1, 1, 1, -90, 0, 0}, {0, 7.5f, 0, 10, 12.5f, 20}},
      {"y 90", {1, 1, 1, 0, 90, 0}, {2.5f, 0, 0, 7.5f, 20, 10}},
      {"z 90", {1, 1, 1, 0, 0, 90}, {-5, 5, 0, 15, 15, 5}},
      {"z 450 is z 90", {1, 1, 1, 0, 0, 450}, {-5, 5, 0, 15, 15, 5}},
      // About X first (10 x 5 x 20), then Z (5 x 10 x 20).
      {"x 90 then z 90", {1, 1, 1, 90, 0, 90}, {2.5f, 5, 0, 7.5f, 15, 20}},
  };
  // Worked case "scale 2": the 10x20x5 box doubles about its centre (5, 10, 4.5) to x -5..15, y
  // -10..30, z -0.5..9.5. It is then raised by 0.5 so that it stands on z 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Placed r = PlaceShape(s, c.p);
    ExpectBox(r.box, c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
  }
}

TEST(Placement, AnOddAngleTurnsTheCornersOntoACircle) {
  // Turning the 2x2 square 45 degrees about Z puts its corners on the axes at distance sqrt 2, so
  // the box grows to about ±1.414 in X and Y.
  const Placed r = PlaceShape(Box(-1, -1, 0, 1, 1, 1), {1, 1, 1, 0, 0, 45});
  const float half = static_cast<float>(std::sqrt(2.0));
  ExpectBox(r.box, -half, -half, 0, half, half, 1);
}

TEST(Placement, EveryTriangleStartsAtItsLowestCornerWithItsWindingKept) {
  const auto s = Box(0, 0, 0, 3, 4, 5);
  const Placed r = PlaceShape(s, {1, 2, 1, 30, 60, 10});
  // Place keeps one stored triangle for each triangle of the shape.
  ASSERT_EQ(r.store.Len(), s.T.size());
  for (size_t i = 0; i < r.store.Len(); ++i) {
    const auto t = r.store.Tri(i);
    // Every triangle's first corner has a Z no greater than its other two corners.
    EXPECT_LE(t[0].Z, t[1].Z) << "triangle " << i;
    EXPECT_LE(t[0].Z, t[2].Z) << "triangle " << i;
  }
  // Winding: outward normals stay outward, so the normals of the whole
  // closed box still add up to nothing and each points away from the centre.
  const double c[3] = {(r.box.Xmin + r.box.Xmax) / 2.0, (r.box.Ymin + r.box.Ymax) / 2.0,
                       (r.box.Zmin + r.box.Zmax) / 2.0};
  for (size_t i = 0; i < r.store.Len(); ++i) {
    const auto t = r.store.Tri(i);
    // The dot product of each normal with the offset of the triangle's centroid from the box
    // centre stays positive only if the winding still faces outwards.
    const tri::Vertex n = tri::Normal(t[0], t[1], t[2]);
    const double m[3] = {(t[0].X + t[1].X + t[2].X) / 3 - c[0], (t[0].Y + t[1].Y + t[2].Y) / 3 - c[1],
                         (t[0].Z + t[1].Z + t[2].Z) / 3 - c[2]};
    EXPECT_GT(n.X * m[0] + n.Y * m[1] + n.Z * m[2], 0) << "triangle " << i;
  }
}

}  // namespace
}  // namespace zorv::mesh
