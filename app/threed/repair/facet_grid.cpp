/*
 * Fills facet-grid cells: Insert keeps a cell's facet list sorted without repeats, and
 * NewFilledCells numbers cells x fastest, then y, then z, matching Cells::At.
 */
#include "threed/repair/facet_grid.h"

#include <algorithm>

namespace zorv::repair {

void Cell::Insert(uint32_t f) {
  // Facets usually arrive in increasing order, so appending skips the search.
  if (Data.empty() || Data.back() < f) {
    Data.push_back(f);
    return;
  }
  const auto at = std::lower_bound(Data.begin(), Data.end(), f);
  // Here Data.back() >= f, so lower_bound never returns end and dereferencing is valid.
  if (*at != f) Data.insert(at, f);
}

Cells NewFilledCells(uint32_t cx, uint32_t cy, uint32_t cz) {
  repair::Cells c;
  c.CountX = cx, c.CountY = cy, c.CountZ = cz;
  c.Cells.resize(static_cast<size_t>(cx) * cy * cz);
  size_t i = 0;
  for (uint32_t z = 0; z < cz; ++z) {
    for (uint32_t y = 0; y < cy; ++y) {
      for (uint32_t x = 0; x < cx; ++x) {
        Cell& cell = c.Cells[i++];
        cell.IX = x, cell.IY = y, cell.IZ = z;
      }
    }
  }
  return c;
}

}  // namespace zorv::repair
