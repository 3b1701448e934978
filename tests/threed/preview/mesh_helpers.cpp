/*
 * Builds test meshes as lists of corner triples and loads them with Load. Load makes the store
 * calls the readers make and grows a shared bounding box from every corner. Box winds each
 * triangle by comparing its normal with the direction from the box centre to the triangle. Torus
 * gets its winding from the order of its steps.
 */
#include "mesh_helpers.h"

#include <array>
#include <cmath>
#include <vector>

namespace zorv::preview::testing {
namespace {

// Every corner updates the bounds, repeated ones included. Finalized comes only after all AddTri
// calls, and the height sort comes last.
Model Load(const std::vector<std::array<tri::Vertex, 3>>& tris) {
  Model m;
  m.Bounds = std::make_shared<boundary::Boundaries>();
  m.Store.Allocate(static_cast<uint32_t>(tris.size()), 0);
  for (size_t i = 0; i < tris.size(); ++i) {
    for (const tri::Vertex& v : tris[i]) m.Bounds->Update(v.X, v.Y, v.Z);
    m.Store.AddTri(static_cast<uint32_t>(i), tris[i][0], tris[i][1], tris[i][2]);
  }
  m.Store.Finalized();
  m.Store.SortByZ();
  return m;
}

}  // namespace

Model Box(tri::Vertex lo, tri::Vertex hi, int copies) {
  const tri::Vertex centre = lo.Add(hi).MulScalar(0.5f);
  auto corner = [&](int i) {
    // Bit 0 of i picks X, bit 1 picks Y and bit 2 picks Z, taking hi when the bit is set; corner 6
    // is (lo.X, hi.Y, hi.Z), and face {0, 1, 3, 2} is the z = lo face.
    return tri::Vertex{i & 1 ? hi.X : lo.X, i & 2 ? hi.Y : lo.Y, i & 4 ? hi.Z : lo.Z};
  };
  // Each face as four corners around it; the winding is then set outwards.
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  std::vector<std::array<tri::Vertex, 3>> tris;
  for (const auto& f : faces) {
    // Each four-corner face splits along its f[0]-f[2] diagonal into two triangles.
    for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
      std::array<tri::Vertex, 3> p{corner(t[0]), corner(t[1]), corner(t[2])};
      const tri::Vertex n = p[1].Sub(p[0]).Cross(p[2].Sub(p[0]));
      const tri::Vertex out = p[0].Add(p[1]).Add(p[2]).MulScalar(1.0f / 3).Sub(centre);
      // Bottom face example: corners 0, 1, 3 give (dx, 0, 0) x (dx, dy, 0) = (0, 0, dx*dy),
      // pointing up while the triangle lies below the centre, so the dot is negative and the swap
      // turns the normal down.
      if (n.Dot(out) < 0) std::swap(p[1], p[2]);
      tris.push_back(p);
    }
  }
  const size_t one = tris.size();
  // The first set of 12 is appended copies - 1 more times; copies of 1 or less leaves one set.
  for (int k = 1; k < copies; ++k) tris.insert(tris.end(), tris.begin(), tris.begin() + long(one));
  return Load(tris);
}

Model Torus(float R, float r, int around, int tube, tri::Vertex centre) {
  constexpr double kTwoPi = 6.283185307179586;
  auto point = [&](int i, int j) {
    // i % around makes point(around, j) equal point(0, j), so the last step closes the ring on
    // exactly the first corners; j % tube does the same around the tube.
    const double theta = kTwoPi * (i % around) / around;
    const double phi = kTwoPi * (j % tube) / tube;
    const double ring = R + r * std::cos(phi);
    return tri::Vertex{static_cast<float>(ring * std::cos(theta)),
                       static_cast<float>(ring * std::sin(theta)),
                       static_cast<float>(r * std::sin(phi))}
        .Add(centre);
  };
  std::vector<std::array<tri::Vertex, 3>> tris;
  // Two triangles for each (i, j) pair.
  tris.reserve(size_t(around) * size_t(tube) * 2);
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      // Along the ring, then around the tube: the normal points outwards.
      const tri::Vertex a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                        d = point(i, j + 1);
      tris.push_back({a, b, c});
      tris.push_back({a, c, d});
    }
  }
  return Load(tris);
}

Model Triangle(tri::Vertex a, tri::Vertex b, tri::Vertex c) { return Load({{a, b, c}}); }

}  // namespace zorv::preview::testing
