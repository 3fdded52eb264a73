// The mesher: the zero set of a field over a box as a closed, consistently
// oriented, manifold triangle mesh.
//
// An octree over the box's grid is pruned by interval enclosures (a cell
// whose enclosure excludes zero holds no surface and is not subdivided);
// the surviving finest cells are sampled at their corners, and dual
// contouring places one vertex per surface sheet in each cell by a QEF on
// Hermite data (edge crossings and exact gradients). A field with values only
// (a loaded library) is sampled densely, with gradients by differences.
// The grid is cut into bricks that are processed in parallel and joined in a
// fixed order, so the output is the same whatever the thread count.
#pragma once

#include <cstdint>

#include "common/progress.h"
#include "field/field_source.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"

namespace zembra::tool::mesh {

/// How to mesh.
struct MeshOptions {
  int resolution = 256;  ///< cells along the box's longest side, ≥ 2
  int threads = 1;       ///< worker threads, ≥ 1
  bool show_progress = false;  ///< report progress on a terminal's stderr
  /// Interval pruning stops at blocks of this many cells a side (a power of
  /// two, 1 to 16), whose corners are then sampled in batches. Smaller blocks
  /// take fewer evaluations; larger ones are faster, since one enclosure
  /// costs as much as many batched values. 0 picks DefaultPruneBlock.
  int prune_block = 0;
};

/// The pruning block for a resolution when none is asked for: 4 cells below
/// 512 cells, where time matters most, and 2 from 512 up, where the surface
/// is a small share of the grid and finer pruning saves a quarter of the
/// evaluations. The mesh is the same bytes for every block size.
inline int DefaultPruneBlock(int resolution) { return resolution < 512 ? 4 : 2; }

/// What meshing cost and made.
struct MeshStats {
  std::uint64_t cells_visited = 0;  ///< octree cells examined, all levels
  EvaluationCounts evaluations;
  std::uint64_t dense_grid_points = 0;  ///< values a dense grid would take
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
  double seconds = 0.0;
  std::array<std::int64_t, 3> cells = {0, 0, 0};  ///< grid cells per axis
  double cell_size = 0.0;
};

/// Meshes the zero set of `field` inside `box`; the box must have passed
/// CheckBox and the resolution CheckMeshMemory.
TriangleMesh MeshZeroSet(const FieldSource& field, const Box3& box, const MeshOptions& options,
                         MeshStats* stats = nullptr);

/// Throws UsageError when the resolution is below 2, too fine to address,
/// or when meshing at it could need more memory than the machine has.
void CheckMeshMemory(const Box3& box, int resolution);

}  // namespace zembra::tool::mesh
