// Two sheets of one cell keep apart: each sheet's vertex stays on its own
// side of a plane between its loop and every other sheet's, so that the
// fans of triangles around the two vertices never meet.
#pragma once

#include <vector>

#include "toolkit/core/vec3.h"
#include "toolkit/mesh/cell_topology.h"

namespace zembra::toolkit::mesh {

/// A half-space a vertex must keep to: Dot(direction, x) ≤ bound.
struct HalfSpace {
  Vec3 direction;
  double bound;
};

/// True when p keeps to every one of the half-spaces.
bool KeepsTo(const std::vector<HalfSpace>& sides, const Vec3& p);

/// Keeps each sheet's vertex on its own side of a plane between its loop
/// (the points its triangles reach on the cell's faces) and every other
/// sheet's loop: each vertex moves towards its loop's centroid, kept inside
/// [low, high], until it is. `sides` gets each sheet's half-spaces. False
/// when some pair of loops has no such plane (that pair is left as placed).
bool SeparateSheets(const std::vector<Vec3> (&loops)[kMaxSheets], int sheets, const Vec3& low,
                    const Vec3& high, Vec3* vertices, std::vector<HalfSpace> (&sides)[kMaxSheets]);

}  // namespace zembra::toolkit::mesh
