// The mesh's error over the whole mesh, not only its vertices: a chord
// across a crease or a curve tighter than a finest cell, or the triangles
// around a face vertex where the surface leaves the face, lie farther from
// the surface than the vertices they join. Every vertex, triangle edge
// midpoint and triangle centroid is measured.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

/// What the measurement found.
struct MeshError {
  /// The largest distance from the surface measured at a vertex, an edge's
  /// midpoint or a triangle's centroid, and where.
  double max_error = 0.0;
  Vec3 worst_at = {0, 0, 0};
  std::uint64_t past_tolerance = 0;  ///< the points measured past the tolerance
  /// The vertices measured past the tolerance, and the triangles with an
  /// edge midpoint or centroid past it, each once, ascending: where the
  /// octree must refine.
  std::vector<std::uint32_t> missed_vertices;
  std::vector<std::uint32_t> missed_triangles;
  EvaluationCounts counts;
};

/// The distances measured at points, by their coordinates' bits: a point a
/// later mesh shares with an earlier one (the refinement leaves most of the
/// mesh as it was) keeps its distance without being measured again.
class MeasuredPoints {
 public:
  /// The distance measured at `p`, or a negative number.
  double Find(const Vec3& p) const;
  /// Replaces what is held by the distances at `points`, on `threads`
  /// threads: the table is cut into regions by the points' hashes, each
  /// filled by one thread in the points' order, so what Find gives does not
  /// depend on the threads.
  void Hold(const std::vector<Vec3>& points, const std::vector<double>& distances, int threads);

 private:
  struct Slot {  // trivial, so that the table is not filled twice
    std::uint64_t bits[3];
    double distance;  // negative: empty
  };
  std::size_t SlotOf(const Vec3& p) const;
  std::unique_ptr<Slot[]> slots_;  // open addressing within each region
  std::size_t region_slots_ = 0;   // a power of two; at most half full
  int region_shift_ = 64;          // a hash's region: its top bits
};

/// Measures every vertex, edge midpoint and triangle centroid of the mesh:
/// a point's distance is |f| / |∇f| up to half the tolerance, and past it
/// what the distance search finds within four cells (the first-order figure
/// overstates it where the gradient is small, and may understate it at a
/// crease). The values and gradients go in batches on `threads` threads;
/// the result is the same for any thread count. A field with values only
/// measures nothing (all zero). With `memory`, the points it holds are not
/// measured again, and it then holds this mesh's if the mesh misses the
/// tolerance (only such a mesh is refined and measured again).
MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory = nullptr);

}  // namespace zembra::toolkit::mesh
