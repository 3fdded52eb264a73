// The mesher: the zero set of a field over a box as a closed, consistently
// oriented, manifold triangle mesh without self-intersections.
//
// An octree over the box's grid is pruned by interval enclosures (a cell
// whose enclosure excludes zero holds no surface and is not subdivided).
// Adaptive meshes test each cell that may hold surface, from the largest
// down, for one vertex of its own: its children's signs must describe one
// disk, and the QEF vertex of the crossings on its children's edges must lie
// within the tolerance of every one of their tangent planes; cells that fail
// split, down to the finest cells, which dual contouring gives one QEF vertex
// per surface sheet. Crossings are found on the zero set to a few ulps, with
// the exact gradient there as the normal. Uniform meshes keep every cell at
// the finest size. Where the grid's finest cells miss the tolerance, the
// mesh is made again on grids a level finer, down to a depth limit. A field
// with values only (a loaded library) is sampled densely, with normals by
// differences. The grid is cut into bricks that are
// processed in parallel and joined in a fixed order, so the output is the
// same whatever the thread count.
#pragma once

#include <cstdint>

#include "toolkit/core/box.h"
#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh.h"
#include "toolkit/mesh/mesh_stats.h"

namespace zembra::toolkit::mesh {

/// How to mesh.
struct MeshOptions {
  int resolution = 256;        ///< cells along the box's longest side, ≥ 2
  int threads = 1;             ///< worker threads, ≥ 1
  bool show_progress = false;  ///< report progress on a terminal's stderr
  /// Interval pruning stops at blocks of this many cells a side (a power of
  /// two, 1 to 16), whose corners are then sampled in batches. Smaller blocks
  /// take fewer evaluations; larger ones are faster, since one enclosure
  /// costs as much as many batched values. 0 picks DefaultPruneBlock.
  int prune_block = 0;
  /// Every cell at the finest size, none merged (the uniform mesh).
  bool uniform = false;
  /// Adaptive meshes: the largest distance a merged cell's vertex may have
  /// from a tangent plane of the surface inside it, in model units; 0 picks
  /// DefaultTolerance for the resolution. Otherwise it must pass
  /// CheckTolerance; a front end checks a tolerance the user gives with it,
  /// so that a user's 0 is refused as any other.
  double tolerance = 0.0;
  /// Each round of the tolerance's refinement contours every brick again,
  /// not only those the round changed and their neighbours: the same mesh,
  /// slower (what the mesh is checked against).
  bool contour_every_brick = false;
  /// Adaptive meshes: the most levels below the grid's cell the mesh may be
  /// made at where the grid's finest cells miss the tolerance (0 to
  /// kMaxDepth). Each level makes the whole mesh again on a grid twice as
  /// fine, at two to five times the time: the resolution stays the accuracy
  /// unless one asks for more.
  int depth = 0;
  /// Adaptive meshes: skip the passes that take triangles out once the mesh
  /// is made (quads split by a diagonal where safe, flat faces merged): up
  /// to twice the triangles, in about half the time on one thread and a
  /// third on many.
  bool quick = false;
};

/// The most levels below the grid's cell one may ask a mesh to go to: two
/// take a chord a cell off to a quarter of one.
inline constexpr int kMaxDepth = 2;

/// The tolerance when none is asked for: a tenth of the finest cell. Merged
/// cells then stand within that of their tangent planes, while the finest
/// cells' vertices, moved onto the surface, are within about a hundredth of
/// a cell wherever the grid resolves the shape.
inline double DefaultTolerance(double cell_size) { return 0.1 * cell_size; }

/// The pruning block for a resolution when none is asked for: 4 cells below
/// 512 cells, where time matters most, and 2 from 512 up, where the surface
/// is a small share of the grid and finer pruning saves a quarter of the
/// evaluations. The mesh is the same bytes for every block size.
inline int DefaultPruneBlock(int resolution) { return resolution < 512 ? 4 : 2; }

/// Meshes the zero set of `field` inside `box`. Progress counts bricks;
/// throws UsageError when the box and options fail CheckMeshOptions or the
/// field is NaN everywhere in the box (see RequireNumbers), and Cancelled
/// soon after work.cancel is set. Front ends call it through the mesh job
/// (job/mesh_job.h), which checks the shape and writes the file too.
TriangleMesh MeshZeroSet(const FieldSource& field, const Box3& box, const MeshOptions& options,
                         MeshStats* stats = nullptr, const WorkControl& work = {});

/// Throws UsageError unless `tolerance` is a tolerance one may ask for: a
/// positive, finite, normal double (at least DBL_MIN).
void CheckTolerance(double tolerance);

/// Throws UsageError when the box fails CheckBox, when the resolution is
/// below 2 or too fine to address, when its cells fail CheckCellSize or
/// neighbouring grid points would share a coordinate, when the pruning
/// block is not 0, 1, 2, 4, 8 or 16, or when meshing at it, with each
/// thread's scratch memory, could need more memory than the process may
/// have; or when a tolerance other than 0 fails CheckTolerance or is given
/// for a uniform mesh, or a depth is outside 0 to kMaxDepth or given for a
/// uniform mesh.
void CheckMeshOptions(const Box3& box, const MeshOptions& options);

}  // namespace zembra::toolkit::mesh
