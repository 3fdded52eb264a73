// Flat faces at the cost of their outline. The contouring makes triangles
// cell by cell, so a flat face costs triangles in proportion to its area.
// Where all the triangles around a vertex lie in one plane, the vertex is
// dropped and the polygon of its neighbours triangulated in that plane: the
// surface is the same point set (to the flatness), so the mesh stays closed,
// manifold and free of self-intersections, and a flat face ends as a
// triangulation of its outline.
#pragma once

#include <cstddef>

#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

/// How far a vertex may lie off the plane of its triangles and still be
/// dropped, in cells: far below any error the mesh is measured to.
constexpr double kFlatness = 1e-7;

/// A triangle whose smallest angle is under this (10°, in radians) is thin.
constexpr double kThinAngle = 10.0 * 3.14159265358979323846 / 180.0;
/// Its sine, written out: every platform's library then holds the same bits.
constexpr double kThinAngleSine = 0.17364817766693033;

/// Drops every vertex whose triangles lie within `flatness` (model units)
/// of one plane around it, where its polygon of neighbours can be
/// triangulated in that plane with no new edge the mesh already has and no
/// triangle whose smallest angle's sine is under both `min_sine` and that of
/// the smallest angle of the triangles it replaces; repeated until none is left.
/// The vertices that remain keep their order, and so do the triangles; the
/// new ones follow. The same mesh gives the same result, on any machine and
/// any number of `threads` (0: every CPU; they sort out the vertices whose
/// triangles face at most two ways, and one thread drops them in order).
struct FlatMerge {
  std::size_t dropped = 0;     ///< vertices dropped
  std::size_t first_made = 0;  ///< the first of the triangles made, which follow the kept ones
};
FlatMerge MergeFlatPatches(TriangleMesh& mesh, double flatness, double min_sine, int threads = 1);

}  // namespace zembra::toolkit::mesh
