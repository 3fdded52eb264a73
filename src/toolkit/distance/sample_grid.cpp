/*
 * Lays out evenly spaced sample points over a box, either from a resolution or from a given voxel
 * size, and rejects unusable grids with UsageError. Both builders check the box first, derive
 * origin, spacing and point counts, and pass the result through the same grid check before
 * returning it. Counts are of points, one more per axis than the cells between them.
 */
#include "toolkit/distance/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "toolkit/core/cell_grid.h"
#include "toolkit/core/error.h"

namespace zembra::toolkit::distance {

namespace {

std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

// Spans the outermost points, hence the count minus one; an axis with a single point gives a side
// of zero width.
Box3 SampleGrid::Bounds() const {
  Box3 box;
  for (int a = 0; a < 3; ++a) {
    box.min[a] = Coordinate(a, 0);
    box.max[a] = Coordinate(a, counts[static_cast<std::size_t>(a)] - 1);
  }
  return box;
}

SampleGrid MakeSampleGrid(const Box3& box, int resolution) {
  CheckBox(box);
  if (resolution < 1) throw UsageError("grid resolution must be at least 1");
  const CellGrid cells = LayCells(box, resolution);
  SampleGrid grid;
  grid.origin = cells.origin;
  grid.spacing = cells.spacing;
  for (std::size_t a = 0; a < 3; ++a) grid.counts[a] = cells.cells[a] + 1;
  CheckSampleGrid(grid);
  return grid;
}

SampleGrid MakeSampleGridOfVoxel(const Box3& box, double voxel, std::int64_t max_voxels) {
  CheckBox(box);
  if (!(voxel > 0.0) || !std::isfinite(voxel)) {
    throw UsageError("voxel size must be a positive finite number, got " + Shown(voxel));
  }
  SampleGrid grid;
  grid.spacing = voxel;
  for (int a = 0; a < 3; ++a) {
    const double exact = box.Side(a) / voxel;
    // Written negated so that NaN fails too, and placed before the cast below, which is undefined
    // for values an int64 cannot hold.
    if (!(exact <= static_cast<double>(max_voxels))) {
      throw UsageError("voxel size " + Shown(voxel) + " is too small for the box: " +
                       "a side would take more than " + std::to_string(max_voxels) + " voxels");
    }
    // The small slack stops rounding from adding a cell: a quotient of 3.0000000001 gives 3 cells,
    // while 3.1 gives 4.
    const auto cells =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(exact - 1e-9 * exact)));
    const double centre = 0.5 * (box.min[a] + box.max[a]);
    // The whole cells are centred on the box, so any excess is split evenly: a side from 0 to 1
    // with voxel 0.3 takes 4 cells, starting at -0.1.
    grid.origin[a] = centre - 0.5 * static_cast<double>(cells) * voxel;
    grid.counts[static_cast<std::size_t>(a)] = cells + 1;
  }
  CheckSampleGrid(grid);
  return grid;
}

void CheckSampleGrid(const SampleGrid& grid) {
  if (!(grid.spacing > 0.0) || !std::isfinite(grid.spacing)) {
    throw UsageError("grid spacing must be a positive finite number");
  }
  const char* names = "xyz";
  for (int a = 0; a < 3; ++a) {
    const std::int64_t count = grid.counts[static_cast<std::size_t>(a)];
    if (count < 1) throw UsageError(std::string("grid has no points along ") + names[a]);
    const double first = grid.Coordinate(a, 0), last = grid.Coordinate(a, count - 1);
    if (!std::isfinite(first) || !std::isfinite(last)) {
      throw UsageError(std::string("grid is not finite along ") + names[a]);
    }
    // Neighbouring points must differ: the spacing above the coordinates' precision.
    const double magnitude = std::max(std::fabs(first), std::fabs(last));
    // At coordinates near 1000 the spacing must exceed about 9.1e-10; a single point has no
    // neighbour to differ from.
    if (count > 1 && !(grid.spacing > 0x1p-40 * magnitude)) {
      throw UsageError(std::string("grid spacing is below the coordinates' precision along ") +
                       names[a]);
    }
  }
}

}  // namespace zembra::toolkit::distance
