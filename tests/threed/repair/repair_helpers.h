#pragma once

// Small meshes built in code for the repair tests, and checkers of the
// repair's results.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "threed/repair/fixer.h"
#include "threed/tri/tris.h"

namespace zorv::repairtest {

using Ids = std::array<uint32_t, 3>;

// A store holding exactly these positions and facets (ids as written: no
// de-duplication, no rotation).
tri::Tris MakeMesh(std::vector<tri::Vertex> v, const std::vector<Ids>& facets);

// The facets of a mesh, in order.
std::vector<Ids> FacetsOf(const tri::Tris& m);

// The cube [0, s]^3 as 8 vertices and 12 facets, wound outwards.
tri::Tris Cube(float s = 10);
// A closed torus of 2 * nu * nv facets around the Z axis (radii R and r),
// centred at c.
tri::Tris Torus(uint32_t nu, uint32_t nv, float R, float r, tri::Vertex c = {});
// Appends the facets of b to a, its vertices after a's; returns the id
// offset of b's vertices.
uint32_t Append(tri::Tris& a, const tri::Tris& b);

// What is wrong with the fixer's neighbour table, one line per problem:
// a length other than the facet count; a slot naming a missing facet or the
// facet itself; a named facet that does not share that side or does not
// name the facet back on it; kNone on a side shared by exactly two facets.
std::vector<std::string> NbrProblems(const repair::Fixer& fx);

// What is wrong with the mesh: TriCount not matching the ids, ids beyond the
// vertex list, and (when asked) vertices no facet references.
std::vector<std::string> MeshProblems(const tri::Tris& m, bool everyVertexUsed);

// Rotates about the axis (1, 1, 1) by 30 degrees, so that no facet of a
// test lies in a coordinate plane (a flat box hides corners from the
// pre-filter of the self-intersection step).
tri::Vertex Turn(tri::Vertex p);

// The facet as its three positions, for comparing across renumbering.
std::array<tri::Vertex, 3> Positions(const tri::Tris& m, uint32_t f);
bool SamePositions(const std::array<tri::Vertex, 3>& a, const std::array<tri::Vertex, 3>& b);

}  // namespace zorv::repairtest
