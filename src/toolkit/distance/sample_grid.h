// The regular grids distances are sampled on: points origin + index·spacing
// along each axis, the same points the mesher's grid has for a box and a
// resolution, so that a distance grid lines up with a mesh of the same box.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/core/box.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit::distance {

/// counts[a] points along axis a, `spacing` apart, from `origin`.
struct SampleGrid {
  Vec3 origin = {0, 0, 0};
  double spacing = 1.0;
  std::array<std::int64_t, 3> counts = {1, 1, 1};

  /// Coordinate of index `i` along `axis`.
  double Coordinate(int axis, std::int64_t i) const {
    return origin[axis] + static_cast<double>(i) * spacing;
  }
  Vec3 Point(std::int64_t i, std::int64_t j, std::int64_t k) const {
    return {Coordinate(0, i), Coordinate(1, j), Coordinate(2, k)};
  }
  std::uint64_t PointCount() const {
    return static_cast<std::uint64_t>(counts[0]) * static_cast<std::uint64_t>(counts[1]) *
           static_cast<std::uint64_t>(counts[2]);
  }
  /// The box from the first point to the last.
  Box3 Bounds() const;
};

/// The grid with `resolution` voxels along the box's longest side: cubic
/// voxels, centred on the box, its shorter sides rounded up to whole voxels
/// (LayCells, as the mesher's grid); resolution + 1 points along the longest side.
/// Throws UsageError when the box fails CheckBox or the resolution is below 1.
SampleGrid MakeSampleGrid(const Box3& box, int resolution);

/// The grid of cubic voxels `voxel` a side over the box: as MakeSampleGrid,
/// each side rounded up to whole voxels and centred on the box. Throws
/// UsageError when the box fails CheckBox, the voxel is not a positive finite
/// number, or a side would take more than `max_voxels` voxels.
SampleGrid MakeSampleGridOfVoxel(const Box3& box, double voxel, std::int64_t max_voxels);

/// Throws UsageError unless the grid has finite coordinates, a positive
/// spacing that tells its points apart, and at least one point per axis.
void CheckSampleGrid(const SampleGrid& grid);

}  // namespace zembra::toolkit::distance
