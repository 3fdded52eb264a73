#include "toolkit/core/cell_grid.h"

#include <algorithm>
#include <cmath>

namespace zembra::toolkit {

CellGrid LayCells(const Box3& box, int resolution) {
  CellGrid grid;
  grid.spacing = LongestSide(box) / resolution;
  for (int a = 0; a < 3; ++a) {
    const double exact = box.Side(a) / grid.spacing;
    // A side a whole number of cells long may come out a hair above it.
    std::int64_t cells = static_cast<std::int64_t>(std::ceil(exact - 1e-9 * exact));
    cells = std::clamp<std::int64_t>(cells, 1, resolution);
    grid.cells[static_cast<std::size_t>(a)] = cells;
    const double centre = 0.5 * (box.min[a] + box.max[a]);
    grid.origin[a] =
        cells == resolution ? box.min[a] : centre - 0.5 * static_cast<double>(cells) * grid.spacing;
  }
  return grid;
}

}  // namespace zembra::toolkit
