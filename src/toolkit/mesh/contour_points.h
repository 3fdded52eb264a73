// Where the mesh's vertices may lie, so that every triangle stays inside the
// cells it joins: sheet vertices strictly inside their cell, edge vertices
// strictly inside their edge, face vertices strictly inside their face.
// Cells share only their boundaries, so two triangles of different cells
// can only meet along those boundaries, where they share vertices and
// edges: the mesh cannot intersect itself.
#pragma once

#include <algorithm>

#include "toolkit/core/vec3.h"

namespace zembra::toolkit::mesh {

/// The margin vertices keep from the faces of their cell (and edge
/// vertices from the ends of their edge), as a fraction of the finest cell.
constexpr double kInset = 1e-3;

/// The mesh vertex of a crossing on the edge from `lo` to `hi` along
/// `axis`: the crossing, kept `margin` from the edge's ends.
inline Vec3 EdgeVertex(Vec3 crossing, int axis, double lo, double hi, double margin) {
  crossing[axis] = std::clamp(crossing[axis], lo + margin, hi - margin);
  return crossing;
}

/// The face vertex of a contour piece from `a` to `b` on a face whose two
/// sides need a point of their own there: the chord's midpoint, inside the
/// face and on the corner's side of any other piece of the same face.
inline Vec3 ChordPoint(const Vec3& a, const Vec3& b) {
  return {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
}

}  // namespace zembra::toolkit::mesh
