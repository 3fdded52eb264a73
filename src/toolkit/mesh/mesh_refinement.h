// The tolerance over the whole mesh, not only its vertices: each triangle
// edge's midpoint and each triangle's centroid is measured, and where one
// lies past the tolerance (a chord across a crease or a curve tighter than
// a finest cell, a face vertex's triangles where the surface leaves the
// face) the edges are halved at points moved onto the surface, level by
// level, down to a depth limit below the finest cell.
#pragma once

#include <cstdint>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

/// How many times the refinement may halve an edge. A finest cell's longest
/// chords span about two cells; three halvings leave a quarter of a cell,
/// each of whose points lies within an eighth of a cell of an end on the
/// surface, about the smallest tolerance one asks for (a tenth of a cell).
/// A fourth level would cost four times the triangles where it acts.
constexpr int kRefinementLevels = 3;

/// What the refinement measured and did.
struct RefinementReport {
  /// The largest distance from the surface measured at a vertex, an edge's
  /// midpoint or a triangle's centroid, and where.
  double max_error = 0.0;
  Vec3 worst_at = {0, 0, 0};
  int levels = 0;                    ///< levels that split an edge
  std::uint64_t past_tolerance = 0;  ///< points still past it at the depth limit
  EvaluationCounts counts;
};

/// Splits the mesh's edges where a midpoint or a centroid lies farther than
/// `tolerance` from the surface, up to kRefinementLevels times, the new
/// vertices moved onto it; then measures every vertex, midpoint and
/// centroid. A point's distance is |f| / |∇f| up to half the tolerance and
/// past it what the distance search finds within four cells. Each level's
/// values and gradients go in batches on `threads` threads; the mesh is the
/// same for any thread count, and stays closed and oriented. A field with
/// values only is left as it is (nothing measured).
RefinementReport RefineToTolerance(const ClippedField& field, double cell_size, double tolerance,
                                   int threads, TriangleMesh& mesh);

}  // namespace zembra::toolkit::mesh
