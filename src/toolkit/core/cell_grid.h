// Cubic cells over a box: the one rule the mesher's grid and the distance
// grids are laid by, so that a distance grid's points are the corners of the
// mesh grid's cells for the same box and resolution.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/core/box.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit {

/// `cells[a]` cubic cells of side `spacing` along axis a from `origin`.
struct CellGrid {
  Vec3 origin = {0, 0, 0};
  double spacing = 1.0;
  std::array<std::int64_t, 3> cells = {1, 1, 1};
};

/// `resolution` cells along the box's longest side (from its low corner),
/// each shorter side rounded up to whole cells (at most `resolution`) and
/// centred on the box. The box must be finite with positive sides, the
/// resolution at least 1 (the callers check them).
CellGrid LayCells(const Box3& box, int resolution);

}  // namespace zembra::toolkit
