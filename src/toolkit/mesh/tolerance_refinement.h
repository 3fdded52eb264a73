// Refining the octree where the mesh misses the tolerance. A merged leaf's
// vertex keeps to the tolerance of its crossings' planes, but its triangles
// are chords as long as the leaf, and across a curved surface their middles
// may lie farther off. Splitting such a leaf one level halves its chords;
// every triangle still lies in the two cells it joins, so the mesh stays
// closed, manifold and free of self-intersections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/mesh/brick_scratch.h"
#include "toolkit/mesh/mesh.h"
#include "toolkit/mesh/mesh_error.h"

namespace zembra::toolkit::mesh {

/// Where the points past the tolerance lie.
struct MissedLeaves {
  std::size_t merged = 0;  ///< leaves above the finest level, split
  /// Triangles with a finest cell's vertex: the depth limit, left as they are.
  std::size_t finest_triangles = 0;
  /// For each brick, the Morton codes (ascending) of the leaves the splits
  /// made: where the balance must look, and with their bricks what must be
  /// contoured again.
  std::vector<std::vector<Morton>> made;
  std::vector<std::uint8_t> split;  ///< 1 for each brick with a leaf split
};

/// Splits every leaf above the finest level whose sheet vertex is a vertex
/// measured past the tolerance or a corner of a triangle with a point past
/// it and no finest cell's vertex (`mesh` is the bricks' contouring, joined;
/// `error` its measurement):
/// one level, the children tested afresh and free to merge again, or
/// (`to_finest`) down to the finest cells. The octrees are left to
/// balance, the bricks' triangles stale. The same splits for any thread
/// count.
MissedLeaves SplitMissedLeaves(const ClippedField& field, const Grid& grid,
                               const BuildSettings& settings, const TriangleMesh& mesh,
                               const MeshError& error, bool to_finest, int threads,
                               WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                               const WorkTracker& tracker);

}  // namespace zembra::toolkit::mesh
