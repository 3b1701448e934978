/*
 * Builds small test meshes (from a list, a cube, a torus, or by joining two meshes) and checks a
 * mesh and a fixer's neighbour table, returning one line of text per problem found. The meshes are
 * plain stores: ids are never checked against the vertex list, so tests can build broken input on
 * purpose. NbrProblems recounts each edge's use from the facets themselves and compares that with
 * the table.
 */
#include "threed/repair/repair_helpers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zorv::repairtest {

using repair::kNone;

// Ids are copied as given, so facets may name vertices that do not exist; TriCount follows the
// facet list and vCount follows the vertex list.
tri::Tris MakeMesh(std::vector<tri::Vertex> v, const std::vector<Ids>& facets) {
  tri::Tris t;
  t.V = std::move(v);
  t.vCount = static_cast<uint32_t>(t.V.size());
  for (const Ids& f : facets) t.T.insert(t.T.end(), f.begin(), f.end());
  t.TriCount = static_cast<uint32_t>(facets.size());
  return t;
}

std::vector<Ids> FacetsOf(const tri::Tris& m) {
  std::vector<Ids> out;
  // Reads T rather than TriCount and stops before an incomplete last triple, so it shows what is
  // stored even when TriCount disagrees.
  for (size_t i = 0; i + 2 < m.T.size(); i += 3) out.push_back({m.T[i], m.T[i + 1], m.T[i + 2]});
  return out;
}

tri::Tris Cube(float s) {
  return MakeMesh({{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s},
                   {0, s, s}},
                  {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}});
}

// Vertex (i, j) of the nu by nv grid has index i * nv + j; for nu = 6, nv = 5 that gives 30
// vertices and 60 facets.
tri::Tris Torus(uint32_t nu, uint32_t nv, float R, float r, tri::Vertex c) {
  std::vector<tri::Vertex> v;
  const double pi = std::acos(-1.0);
  for (uint32_t i = 0; i < nu; ++i) {
    const double u = 2 * pi * i / nu;
    for (uint32_t j = 0; j < nv; ++j) {
      const double w = 2 * pi * j / nv;
      const double rr = R + r * std::cos(w);
      v.push_back({static_cast<float>(c.X + rr * std::cos(u)),
                   static_cast<float>(c.Y + rr * std::sin(u)),
                   static_cast<float>(c.Z + r * std::sin(w))});
    }
  }
  std::vector<Ids> f;
  // The modulo wraps the last row and column onto the first, which closes the surface in both
  // directions.
  auto at = [&](uint32_t i, uint32_t j) { return (i % nu) * nv + (j % nv); };
  for (uint32_t i = 0; i < nu; ++i) {
    for (uint32_t j = 0; j < nv; ++j) {
      // Each grid cell is split along its diagonal from (i, j) to (i + 1, j + 1) into two facets.
      f.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      f.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return MakeMesh(std::move(v), f);
}

uint32_t Append(tri::Tris& a, const tri::Tris& b) {
  // b's ids are shifted by a's vertex count before the append; TriCount is then recomputed from
  // the id count.
  const uint32_t off = static_cast<uint32_t>(a.V.size());
  a.V.insert(a.V.end(), b.V.begin(), b.V.end());
  a.vCount = static_cast<uint32_t>(a.V.size());
  for (uint32_t id : b.T) a.T.push_back(id + off);
  a.TriCount = static_cast<uint32_t>(a.T.size() / 3);
  return off;
}

std::vector<std::string> NbrProblems(const repair::Fixer& fx) {
  std::vector<std::string> out;
  const tri::Tris& m = fx.mesh;
  const uint32_t n = m.TriCount;
  if (fx.nbrs.size() != n) {
    out.push_back("table has " + std::to_string(fx.nbrs.size()) + " entries for " +
                  std::to_string(n) + " facets");
    return out;
  }
  // Counts how many facet sides use each unordered edge; side k runs from corner k to corner (k +
  // 1) % 3, so side 2 of (0, 2, 1) is key (0, 1).
  std::map<std::pair<uint32_t, uint32_t>, int> sharing;
  auto key = [&](uint32_t f, int k) {
    const uint32_t a = m.T[3 * f + k], b = m.T[3 * f + (k + 1) % 3];
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (uint32_t f = 0; f < n; ++f) {
    for (int k = 0; k < 3; ++k) ++sharing[key(f, k)];
  }
  for (uint32_t f = 0; f < n; ++f) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t g = fx.nbrs[f][k];
      const std::string at = "facet " + std::to_string(f) + " side " + std::to_string(k) + ": ";
      const auto e = key(f, k);
      if (g == kNone) {
        // A side with both ends equal, such as side 0 of (4, 4, 9), is exempt from this check.
        if (sharing[e] == 2 && e.first != e.second) out.push_back(at + "kNone on a side two facets share");
        continue;
      }
      // This check must come before FacetSide and nbrs[g], which both index by g.
      if (g >= n) {
        out.push_back(at + "names missing facet " + std::to_string(g));
        continue;
      }
      if (g == f) {
        out.push_back(at + "names the facet itself");
        continue;
      }
      // FacetSide returns a value above 2 when facet g has no side with these two ends.
      const uint8_t s = repair::FacetSide(m, g, e.first, e.second);
      if (s > 2) {
        out.push_back(at + "facet " + std::to_string(g) + " does not have this side");
      } else if (fx.nbrs[g][s] != f) {
        out.push_back(at + "facet " + std::to_string(g) + " does not name it back");
      }
      if (sharing[e] != 2) {
        out.push_back(at + "side is shared by " + std::to_string(sharing[e]) + " facets");
      }
    }
  }
  return out;
}

std::vector<std::string> MeshProblems(const tri::Tris& m, bool everyVertexUsed) {
  std::vector<std::string> out;
  if (m.T.size() != 3 * static_cast<size_t>(m.TriCount)) {
    out.push_back("TriCount " + std::to_string(m.TriCount) + " for " +
                  std::to_string(m.T.size()) + " ids");
  }
  // Ids beyond the vertex list are reported and skipped, so used is only indexed in range.
  std::vector<bool> used(m.V.size(), false);
  for (size_t i = 0; i < m.T.size(); ++i) {
    if (m.T[i] >= m.V.size()) {
      out.push_back("facet " + std::to_string(i / 3) + " refers to missing vertex " +
                    std::to_string(m.T[i]));
    } else {
      used[m.T[i]] = true;
    }
  }
  if (everyVertexUsed) {
    for (size_t v = 0; v < used.size(); ++v) {
      if (!used[v]) out.push_back("vertex " + std::to_string(v) + " is not referenced");
    }
  }
  return out;
}

// With k = (1, 1, 1) / sqrt 3, k (k . p) has each component (x + y + z) / 3; for (1, 1, 1) along
// is 1 - c, and each result is c + 0 + (1 - c) = 1, so points on the axis stay put.
tri::Vertex Turn(tri::Vertex p) {
  const double angle = std::acos(-1.0) / 6;
  const double c = std::cos(angle), s = std::sin(angle);
  const double k = 1 / std::sqrt(3.0);
  const double x = p.X, y = p.Y, z = p.Z;
  const double along = (x + y + z) * (1 - c) / 3;  // k (k . p)(1 - cos), k = (1, 1, 1) / sqrt 3
  // Rodrigues: p cos + (k x p) sin + k (k . p)(1 - cos).
  return {static_cast<float>(x * c + k * (z - y) * s + along),
          static_cast<float>(y * c + k * (x - z) * s + along),
          static_cast<float>(z * c + k * (y - x) * s + along)};
}

// Neither f nor the ids it holds are checked against the mesh.
std::array<tri::Vertex, 3> Positions(const tri::Tris& m, uint32_t f) {
  return {m.V[m.T[3 * f]], m.V[m.T[3 * f + 1]], m.V[m.T[3 * f + 2]]};
}

// Positions must match exactly, corner by corner in the same order.
bool SamePositions(const std::array<tri::Vertex, 3>& a, const std::array<tri::Vertex, 3>& b) {
  for (int k = 0; k < 3; ++k) {
    if (a[k].X != b[k].X || a[k].Y != b[k].Y || a[k].Z != b[k].Z) return false;
  }
  return true;
}

}  // namespace zorv::repairtest
