// The face vertex of a contour piece: a point of the zero set on the piece,
// found on the face itself, so that the triangles around it stay in the two
// cells that share the face. The octree's cells of several sheets part
// their sheets by the same points, and the contour puts its face vertices
// there.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/mesh/grid.h"

namespace zembra::toolkit::mesh {

/// Where the perpendicular bisector (in the face) of the chord from p1 to
/// p2 meets the zero set nearest the chord, inside the face normal to axis
/// `n` at `plane` that spans cells `c` to `c + size` on the other two axes,
/// kept a margin from its sides; on a face with two pieces (`corner` ≥ 0,
/// the cell corner the piece cuts off) also no farther from that corner
/// than halfway from the chord's midpoint to the diagonal between the
/// face's two corners next to it, so that the two pieces' points and
/// chords keep apart. The chord's midpoint where even
/// samples along the bisector there show no sign change. Either order of
/// the ends gives the same point.
Vec3 PiecePoint(const ClippedField& field, const Grid& grid, const Vec3& p1, const Vec3& p2, int n,
                double plane, const std::array<std::int64_t, 3>& c, std::int64_t size, int corner,
                EvaluationCounts& counts);

}  // namespace zembra::toolkit::mesh
