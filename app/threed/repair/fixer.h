#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "threed/repair/bbox.h"
#include "threed/repair/edges.h"
#include "threed/repair/facet_grid.h"
#include "threed/repair/ref_lists.h"
#include "threed/repair/tri_tri.h"
#include "threed/tri/tris.h"
#include "threed/tri/vertex.h"

namespace zorv::repair {

// A neighbour slot that names no single facet: the side is open, or more
// than two facets share it.
inline constexpr uint32_t kNone = 0xFFFFFFFF;

// Two values: an edge's two vertex ids, or two intersecting facets.
struct pair {
  uint32_t frst = 0, scnd = 0;
  bool operator==(const pair&) const = default;
};

// The facets across a facet's three sides; side k runs from corner k to
// corner (k + 1) % 3.
using Nbrs = std::array<uint32_t, 3>;

// The state of one mesh repair. It works on the store's ids (T), positions
// (V) and facet count (TriCount) in place, and keeps, per facet, the facets
// across its sides. Facet indices change whenever a facet is removed (the
// last facet takes its place), so nothing keeps facet indices across a
// deletion except the neighbour table, which every single deletion updates.
//
// Every step expects the store to hold 3 * TriCount ids and the table one
// entry per facet. Broken invariants throw InvariantError.
struct Fixer {
  tri::Tris& mesh;
  std::vector<Nbrs> nbrs;
  std::vector<pair> nonMnfldEdges;                 // edges shared by more than two facets
  std::vector<std::vector<uint32_t>> nonMnfldFcts;  // the facets around each of them
  FacetGrid grid;
  // What the steps that keep the surface closed did, for the summary.
  uint32_t sliversCollapsed = 0;  // flat facets collapsed or re-split away
  uint32_t verticesJoined = 0;    // open-edge ends joined to a nearby end
  uint32_t holesFilled = 0;       // boundary loops closed with new facets
  uint32_t facetsFlipped = 0;     // facets turned to face like their shell

  explicit Fixer(tri::Tris& m) : mesh(m) {}

  uint32_t FacetCount() const { return mesh.TriCount; }

  // Rebuilds the neighbour table from the ids: a side shared by exactly two
  // facets names the other one, every other side is kNone.
  void buildNbrs();

  // The whole repair, in this order: duplicate facets, nearby open edges
  // joined, self-intersecting facets, facets around over-shared edges, bad
  // indices, degenerate facets, duplicate facets again, loose facets, then
  // the steps that close the surface (facets oriented, holes filled,
  // outward orientation), and last unreferenced vertices. Returns the first
  // step error.
  Error Fix();

  // --- Closing the surface.
  // Per facet, whether it belongs to a closed, consistently oriented shell:
  // a set of facets joined side to side where every side has exactly one
  // neighbour, which runs along it the other way.
  std::vector<bool> closedShells() const;
  // Joins the ends of open edges that lie within a small tolerance of each
  // other (one vertex takes the other's place), so that edges that were
  // meant to meet do.
  Error JoinOpenEdges();
  // Removes facets that share no side with another facet, when the mesh
  // has facets that do.
  Error DelLooseFcts();
  // Closes every loop of open edges with new facets, wound like the facets
  // around the loop.
  Error FillHoles();
  // Turns facets so that every shell is wound one way, and closed shells
  // face outwards (a shell inside another one, a cavity, inwards).
  Error OrientFacets();

  // --- Index checks and deletion primitives.
  // Rebuilds a table with out-of-range entries, drops facets with
  // out-of-range vertex ids, and removes facets with a repeated id.
  Error FixIdx();
  // Removes facet f if it carries a vertex id twice, joining the facets
  // across its two real sides; true when removed.
  bool removeCrrptdFct(uint32_t f);
  // Deletes facet f and every reference to it, keeping the table
  // consistent; false (doing nothing) when f is out of range.
  bool DelFacet(uint32_t f);
  // Moves the last facet into f's place, in the ids and in the table.
  void EraseFacet_alt(uint32_t f);
  // Moves the last facet's ids over facet f's; the table is not touched.
  void removeTri(uint32_t f);
  // Removes distinct facets from the ids only (highest first, so that no
  // facet still to be removed is moved); the caller rebuilds the table.
  void DelFacets(std::vector<uint32_t> list);
  // In g's entry, the first slot that holds x becomes y.
  void RplcNbr(uint32_t g, uint32_t x, uint32_t y);
  // Number of kNone slots of facet f: its open sides.
  int CountOpenEdges(uint32_t f) const;

  // --- Unreferenced vertices.
  Error DelUnrefPnts();
  // Removes vertex v (it must have no references) by moving the last
  // vertex into its place and renumbering that vertex's facets.
  Error DelPnt(uint32_t v, RefLists& refs);

  // --- Non-manifold edges, degenerate and duplicate facets.
  Error DelNonMnfld();
  bool evalNonMnfld();
  void fixNonMnfld();
  Error FixDgnrt();
  bool IsDgnrt(uint32_t f, float eps) const;
  void delDgnrtFct(uint32_t f);
  Error FixDplctFct();

  // --- Self-intersections.
  Error DelSelfIntrsct();
  std::vector<pair> getIntrsct();
  std::vector<uint32_t> getIntrsctFct(const std::vector<pair>& pairs) const;
  void rebuildGrid();
  void initGrid();
  void calcGridLen(uint32_t a, uint32_t b);
  bbox getBBox() const;
  bbox getFctBbox(uint32_t f) const;
  void AddFctToGrd(uint32_t f);
  std::array<uint32_t, 3> PosOnGrd(tri::Vertex p) const;
  bool fctIntrsctBB(uint32_t f, const bbox& box) const;
  // 0: apart, 1: touching in one point, 2: crossing along a segment. s1
  // and s2 receive the segment ends.
  int intersectWithFacet(uint32_t f, uint32_t g, Vec3& s1, Vec3& s2) const;
  int intersectWithFacet(const std::array<tri::Vertex, 3>& cf,
                         const std::array<tri::Vertex, 3>& cg, Vec3& s1, Vec3& s2) const;
  bool isPointOf(uint32_t f, tri::Vertex p) const;

  // Helpers over the raw store, for the steps' inner loops.
  uint32_t Id(uint32_t f, int k) const { return mesh.T[3 * static_cast<size_t>(f) + k]; }
  const tri::Vertex& Corner(uint32_t f, int k) const { return mesh.V[Id(f, k)]; }
  std::array<tri::Vertex, 3> Corners(uint32_t f) const {
    return {Corner(f, 0), Corner(f, 1), Corner(f, 2)};
  }
  bool HasRepeatedId(uint32_t f) const {
    return Id(f, 0) == Id(f, 1) || Id(f, 1) == Id(f, 2) || Id(f, 0) == Id(f, 2);
  }

 private:
  // In g's entry, the slot of g's side a-b becomes to if it holds from;
  // otherwise the first slot that holds from.
  void relink(uint32_t g, uint32_t a, uint32_t b, uint32_t from, uint32_t to);
  // Removes facet f whose side k has no length, joining the facets across
  // its two other sides.
  void collapseFacet(uint32_t f, int k);
  // Collapses facet f's vanished side k: its two corners become one vertex
  // (at once, or after the sweep while FixDgnrt runs).
  void collapseSide(uint32_t f, int k);
  // Splits the flat facet f (obtuse corner c) with its neighbour m across
  // the long side; false when the table does not allow it.
  bool resplit(uint32_t f, int c, uint32_t m);
  // Whether facet f's ids are all vertices and its corners all finite.
  bool placeable(uint32_t f) const;
  // Replaces every id by its entry in to (ids beyond it stay), then removes
  // the facets left with a repeated id, joining the facets around them,
  // and rebuilds the table.
  void mergeVertices(const std::vector<uint32_t>& to);
  // Whether facet f runs along its side k the other way round from facet
  // g's side across it (both facets wound alike).
  bool windsAgainst(uint32_t f, int k, uint32_t g) const;

  // Orienting, in the order OrientFacets takes the steps.
  struct Shell;
  // Every shell, with turn marking the facets to turn so that each is wound
  // one way, the way most of its facets are.
  std::vector<Shell> windShells(std::vector<bool>& turn) const;
  // The shell reached from seed walking side to side; a facet wound
  // against the facet it was reached from is marked to turn.
  Shell walkShell(uint32_t seed, std::vector<bool>& seen, std::vector<bool>& turn,
                  std::vector<uint32_t>& stack) const;
  // The shell's volume and box as wound after the turn.
  void measureShell(Shell& s, const std::vector<bool>& turn) const;
  // Marks the closed shells to face outwards, the shells inside them (the
  // cavities) inwards.
  void faceOutwards(const std::vector<Shell>& shells, std::vector<bool>& turn) const;
  // How many other closed shells shell i lies inside.
  int shellsAround(const std::vector<Shell>& shells, size_t i) const;
  // Turns the marked facets; returns how many.
  uint32_t turnFacets(const std::vector<bool>& turn);

  // Scratch lists of the edge sort, kept across the steps.
  EdgeList edges_;
  // While FixDgnrt runs: vertex -> the vertex it is joined to, for the
  // corners of vanished sides (empty when nothing is pending). The ids are
  // changed once, after the sweep.
  std::vector<uint32_t> joinTo_;
  bool deferJoins_ = false;
  // The mesh's edges (smaller id in the high half) while FixDgnrt re-splits
  // flat facets, built at the first re-split; a stale set only holds edges
  // that are gone, which makes it refuse a split, never allow a bad one.
  absl::flat_hash_set<uint64_t> edgeSet_;
  bool edgeSetBuilt_ = false;
  // Whether some facet has the edge a-b.
  bool edgeInUse(uint32_t a, uint32_t b);
  // The facets' boxes while the self-intersection step runs (empty for a
  // facet that cannot be placed), so that the grid is built without
  // measuring every facet again; null otherwise.
  const std::vector<bbox>* facetBoxes_ = nullptr;
};

Fixer NewFixer(tri::Tris& mesh);

// The side of facet f whose corners carry ids a and b (either order), or
// 255 when f has no such side. The first corner equal to a decides.
uint8_t FacetSide(const tri::Tris& mesh, uint32_t f, uint32_t a, uint32_t b);

// The vertex v is joined to, following a table of joins (each entry names
// the vertex it was joined to, or itself); shortens the chain on the way.
uint32_t JoinRoot(std::vector<uint32_t>& to, uint32_t v);

// a and b equal within the relative tolerance eps; NaN never is.
bool NearlyEqual(float a, float b, float eps);
bool NearlyEqual(tri::Vertex a, tri::Vertex b, float eps);

}  // namespace zorv::repair
