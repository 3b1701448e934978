#include <algorithm>
#include <cmath>
#include <string>

#include "mlog/log.h"
#include "mlog/format_value.h"
#include "threed/repair/fixer.h"
#include "threed/repair/invariant.h"
#include "threed/repair/segment_box.h"

namespace zorv::repair {
namespace {

constexpr uint32_t kGridFactor = 10;       // about one cell per this many facets
constexpr uint32_t kFacetCap = 10000000;  // the sizing counts at most factor * cap facets

std::string Triple(float x, float y, float z) {
  std::string s = "(";
  mlog::AppendValue(s, x);
  s += ", ";
  mlog::AppendValue(s, y);
  s += ", ";
  mlog::AppendValue(s, z);
  return s + ")";
}

}  // namespace

bool Fixer::placeable(uint32_t f) const {
  const size_t nv = mesh.V.size();
  for (int k = 0; k < 3; ++k) {
    if (Id(f, k) >= nv) return false;
    const tri::Vertex& p = Corner(f, k);
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) return false;
  }
  return true;
}

bbox Fixer::getFctBbox(uint32_t f) const {
  return NewBbox(Corner(f, 0), Corner(f, 1), Corner(f, 2));
}

bbox Fixer::getBBox() const {
  // Facets that point outside the vertex list or at non-finite positions
  // have no place in the grid (the index checks remove the former later).
  bbox b = NewBboxEmpty();
  if (facetBoxes_ != nullptr) {
    // The facets' boxes are measured already; an unplaceable facet's box is
    // empty and widens nothing. Every bound is finite here, so plain
    // comparisons give what Add gives.
    for (const bbox& f : *facetBoxes_) {
      b.MinX = std::min(b.MinX, f.MinX), b.MaxX = std::max(b.MaxX, f.MaxX);
      b.MinY = std::min(b.MinY, f.MinY), b.MaxY = std::max(b.MaxY, f.MaxY);
      b.MinZ = std::min(b.MinZ, f.MinZ), b.MaxZ = std::max(b.MaxZ, f.MaxZ);
    }
    return b;
  }
  for (uint32_t f = 0; f < FacetCount(); ++f) {
    if (!placeable(f)) continue;
    for (int k = 0; k < 3; ++k) b.Add(Corner(f, k));
  }
  return b;
}

void Fixer::calcGridLen(uint32_t a, uint32_t b) {
  const bbox box = getBBox();
  const uint64_t n = std::min<uint64_t>(grid.CtElements, static_cast<uint64_t>(a) * b);
  if (n == 0 || !(box.MinX <= box.MaxX)) {
    // No facet to place: no cells.
    grid.CtGridsX = grid.CtGridsY = grid.CtGridsZ = 0;
    return;
  }
  const float dx = box.LengthX(), dy = box.LengthY(), dz = box.LengthZ();
  const float fa = static_cast<float>(a);
  const float fn = static_cast<float>(n);
  double d;
  if (dx * dy * dz > 0) {
    d = std::pow(static_cast<double>(fa * dx * dy * dz / fn), 1.0 / 3);
  } else {
    // A flat model: size the cells by its area instead.
    d = std::sqrt(static_cast<double>(fa * (dx * dy + dx * dz + dy * dz) / fn));
  }
  double count[3] = {1, 1, 1};
  if (d > 0) {
    const float len[3] = {dx, dy, dz};
    for (int i = 0; i < 3; ++i) {
      const double c = std::trunc(static_cast<double>(len[i]) / d);
      count[i] = c >= 1 ? c : 1;  // also when the ratio is not a number
    }
  }
  // An axis much thinner than a cell gets one cell, and the volume rule
  // then spreads far too many cells over the other two (a nearly flat
  // model of a million facets would ask for billions). The grid never gets
  // more cells than there are facets.
  const double limit = static_cast<double>(n);
  while (count[0] * count[1] * count[2] > limit) {
    for (double& c : count) c = std::max(1.0, std::floor(c / 2));
  }
  grid.CtGridsX = static_cast<uint32_t>(count[0]);
  grid.CtGridsY = static_cast<uint32_t>(count[1]);
  grid.CtGridsZ = static_cast<uint32_t>(count[2]);
}

void Fixer::initGrid() {
  if (grid.CtGridsX == 0 || grid.CtGridsY == 0 || grid.CtGridsZ == 0) {
    calcGridLen(kGridFactor, kFacetCap);
  }
  if (grid.CtGridsX == 0 || grid.CtGridsY == 0 || grid.CtGridsZ == 0) {
    grid.Cells = NewFilledCells(0, 0, 0);
    return;
  }
  // One unit more than the model on each axis, half on either side, so no
  // corner lies on the grid's outer faces.
  const bbox b = getBBox();
  grid.GridLenX = (b.MaxX - b.MinX + 1) / static_cast<float>(grid.CtGridsX);
  grid.GridLenY = (b.MaxY - b.MinY + 1) / static_cast<float>(grid.CtGridsY);
  grid.GridLenZ = (b.MaxZ - b.MinZ + 1) / static_cast<float>(grid.CtGridsZ);
  grid.MinX = b.MinX - 0.5f;
  grid.MinY = b.MinY - 0.5f;
  grid.MinZ = b.MinZ - 0.5f;
  grid.Cells = NewFilledCells(grid.CtGridsX, grid.CtGridsY, grid.CtGridsZ);
}

void Fixer::rebuildGrid() {
  grid.CtElements = FacetCount();
  initGrid();
  if (grid.Cells.Cells.empty()) return;
  for (uint32_t f = 0; f < FacetCount(); ++f) {
    const bool place = facetBoxes_ != nullptr ? (*facetBoxes_)[f].MinX <= (*facetBoxes_)[f].MaxX
                                              : placeable(f);
    if (place) AddFctToGrd(f);
  }
}

std::array<uint32_t, 3> Fixer::PosOnGrd(tri::Vertex p) const {
  auto axis = [&](float v, float min, float len, uint32_t count, uint32_t& out) {
    const float r = std::trunc((v - min) / len);
    if (!(r >= 0 && r <= static_cast<float>(count)) || count == 0) return false;
    // A corner on the far side lands exactly on the count only by rounding,
    // when the model is so large that the half-unit margin vanishes in
    // float32: it belongs to the last cell.
    out = std::min(static_cast<uint32_t>(r), count - 1);
    return true;
  };
  std::array<uint32_t, 3> at{};
  if (!axis(p.X, grid.MinX, grid.GridLenX, grid.CtGridsX, at[0]) ||
      !axis(p.Y, grid.MinY, grid.GridLenY, grid.CtGridsY, at[1]) ||
      !axis(p.Z, grid.MinZ, grid.GridLenZ, grid.CtGridsZ, at[2])) {
    throw InvariantError("position of point " + Triple(p.X, p.Y, p.Z) +
                         " on grid is out-of-range");
  }
  return at;
}

bool Fixer::fctIntrsctBB(uint32_t f, const bbox& box) const {
  const auto p = Corners(f);
  if (box.IsInBox(p[0]) || box.IsInBox(p[1]) || box.IsInBox(p[2])) return true;
  // No corner inside: an edge may still pass through. (A facet whose
  // interior alone crosses the box is not found; the grid accepts that.)
  const Box3 b3 = NewBox3(box);
  for (int k = 0; k < 3; ++k) {
    if (IntrSegment3Box3{NewSegment3(p[k], p[(k + 1) % 3]), b3}.Test()) return true;
  }
  return false;
}

void Fixer::AddFctToGrd(uint32_t f) {
  const bbox b = facetBoxes_ != nullptr ? (*facetBoxes_)[f] : getFctBbox(f);
  const auto lo = PosOnGrd({b.MinX, b.MinY, b.MinZ});
  const auto hi = PosOnGrd({b.MaxX, b.MaxY, b.MaxZ});
  if (lo == hi) {
    grid.Cells.At(lo[0], lo[1], lo[2]).Insert(f);
    return;
  }
  for (uint32_t x = lo[0]; x <= hi[0]; ++x) {
    for (uint32_t y = lo[1]; y <= hi[1]; ++y) {
      for (uint32_t z = lo[2]; z <= hi[2]; ++z) {
        if (x >= grid.Cells.CountX || y >= grid.Cells.CountY || z >= grid.Cells.CountZ) {
          mlog::Add("repair", mlog::kError, "cell index is out of range");
          throw InvariantError("grid cell (" + std::to_string(x) + ", " + std::to_string(y) +
                               ", " + std::to_string(z) + ") cannot be accessed, why?");
        }
        const float x0 = static_cast<float>(x) * grid.GridLenX + grid.MinX;
        const float y0 = static_cast<float>(y) * grid.GridLenY + grid.MinY;
        const float z0 = static_cast<float>(z) * grid.GridLenZ + grid.MinZ;
        const bbox cell{x0, y0, z0, x0 + grid.GridLenX, y0 + grid.GridLenY, z0 + grid.GridLenZ};
        if (fctIntrsctBB(f, cell)) grid.Cells.At(x, y, z).Insert(f);
      }
    }
  }
}

}  // namespace zorv::repair
