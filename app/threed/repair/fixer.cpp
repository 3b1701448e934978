#include "threed/repair/fixer.h"

#include <string>

#include "mlog/log.h"

namespace zorv::repair {

Fixer NewFixer(tri::Tris& mesh) { return Fixer(mesh); }

uint8_t FacetSide(const tri::Tris& mesh, uint32_t f, uint32_t a, uint32_t b) {
  const size_t at = 3 * static_cast<size_t>(f);
  const uint32_t i0 = mesh.T[at], i1 = mesh.T[at + 1], i2 = mesh.T[at + 2];
  if (a == i0) {
    if (b == i1) return 0;
    if (b == i2) return 2;
  } else if (a == i1) {
    if (b == i0) return 0;
    if (b == i2) return 1;
  } else if (a == i2) {
    if (b == i0) return 2;
    if (b == i1) return 1;
  }
  return 255;
}

void Fixer::buildNbrs() {
  mlog::Add("Repair", mlog::kNotice, "Start building triangle neighbors");
  const uint32_t n = FacetCount();
  nbrs.assign(n, Nbrs{kNone, kNone, kNone});
  const std::vector<edgeIdx>& edges = edges_.Build(mesh, n);
  // Only a side shared by exactly two facets has a neighbour; an open side
  // (a run of one) and an over-shared one (three or more) stay kNone.
  ForEachRun(edges, [&](size_t first, size_t count) {
    if (count != 2) return;
    const edgeIdx& e = edges[first];
    const uint32_t g = e.f;
    const uint32_t h = edges[first + 1].f;
    const uint8_t sg = FacetSide(mesh, g, e.p0, e.p1);
    const uint8_t sh = FacetSide(mesh, h, e.p0, e.p1);
    if (sg < 3) nbrs[g][sg] = h;
    if (sh < 3) nbrs[h][sh] = g;
  });
  mlog::Add("Repair", mlog::kNotice, "End building triangle neighbors");
}

Error Fixer::Fix() {
  if (mesh.T.size() != 3 * static_cast<size_t>(FacetCount())) {
    return Error("the mesh holds " + std::to_string(mesh.T.size()) + " vertex ids for " +
                 std::to_string(FacetCount()) + " facets");
  }
  if (nbrs.size() != FacetCount()) buildNbrs();
  // Exact copies first: a copied facet makes every edge it shares look
  // non-manifold (four facets on one edge), and the non-manifold step would
  // then delete the original with its copy and open a hole in the surface.
  if (auto err = FixDplctFct()) return err;
  // Ends of open edges that nearly meet are joined first: a surface that
  // was written with its seams a rounding apart is closed, and then counts
  // as closed when crossing facets are judged.
  if (auto err = JoinOpenEdges()) return err;
  if (auto err = DelSelfIntrsct()) return err;
  if (auto err = DelNonMnfld()) return err;
  if (auto err = FixIdx()) return err;
  if (auto err = FixDgnrt()) return err;
  // Re-splitting flat facets can make new copies; they go as well.
  if (auto err = FixDplctFct()) return err;
  // Facets left with no neighbour at all (strays, or what the removals
  // left of a broken surface) enclose nothing.
  if (auto err = DelLooseFcts()) return err;
  // What the removals opened, and what the input had open, is closed
  // again: every shell is wound one way so the rims of its holes run round,
  // the holes are filled like the facets around them, and the closed shells
  // then face outwards.
  if (auto err = OrientFacets()) return err;
  if (auto err = FillHoles()) return err;
  if (auto err = OrientFacets()) return err;
  return DelUnrefPnts();
}

}  // namespace zorv::repair
