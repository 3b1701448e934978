#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::repair {

// One cell of the facet grid: its position and the facets that touch it.
// The facet set is a sorted list without repeats (facets are added in
// increasing order when the grid is filled), so the pair test can walk it
// in order without sorting.
struct Cell {
  uint32_t IX = 0, IY = 0, IZ = 0;
  std::vector<uint32_t> Data;

  // Adds facet f unless the cell holds it already; keeps the order.
  void Insert(uint32_t f);
};

// The cells of a grid; the cell at (x, y, z) is at x + CountX * (y + z * CountY).
struct Cells {
  std::vector<Cell> Cells;
  uint32_t CountX = 0, CountY = 0, CountZ = 0;

  Cell& At(uint32_t x, uint32_t y, uint32_t z) {
    return Cells[x + static_cast<size_t>(CountX) * (y + static_cast<size_t>(z) * CountY)];
  }
  const Cell& At(uint32_t x, uint32_t y, uint32_t z) const {
    return Cells[x + static_cast<size_t>(CountX) * (y + static_cast<size_t>(z) * CountY)];
  }
};

// Every cell of a cx * cy * cz grid, each with an empty set.
Cells NewFilledCells(uint32_t cx, uint32_t cy, uint32_t cz);

// A uniform grid of cells over the model, so that only facets sharing a
// cell are tested against each other.
struct FacetGrid {
  repair::Cells Cells;
  uint32_t CtElements = 0;  // the facet count the grid was built for
  uint32_t CtGridsX = 0, CtGridsY = 0, CtGridsZ = 0;
  float GridLenX = 0, GridLenY = 0, GridLenZ = 0;  // cell edge lengths
  float MinX = 0, MinY = 0, MinZ = 0;              // the grid's lower corner
};

inline FacetGrid NewFacetGrid() { return {}; }

}  // namespace zorv::repair
