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

/// Where the parts a mesh was joined from (the mesher's bricks) lie in it:
/// the ends, ascending, of the runs its vertices and its triangles are cut
/// into (the last of each their count). Run k of one mesh and of the next
/// come from the same part, so a run whose points are as they were keeps
/// its distances.
struct MeshRuns {
  std::vector<std::uint32_t> vertex_ends;
  std::vector<std::size_t> triangle_ends;
};

/// The distances measured on one mesh, kept for the next: the refinement
/// leaves most of the mesh as it was, and a point the next mesh shares with
/// this one keeps its distance without being measured again (a distance
/// depends on the point's coordinates alone). It refers to the mesh itself,
/// which must stay as it was, in place, until the next measurement.
class MeasuredPoints {
 public:
  /// Distances without initialisers: their pages are first written by the
  /// threads that fill them, not cleared on one thread beforehand.
  struct Distances {
    std::unique_ptr<double[]> values;
    std::size_t capacity = 0;
    void Reserve(std::size_t count);
  };

 private:
  friend MeshError MeasureMeshError(const ClippedField&, double, double, int, const TriangleMesh&,
                                    MeasuredPoints*, const MeshRuns*);
  const TriangleMesh* mesh_ = nullptr;  // the last mesh measured; null: nothing held
  std::vector<std::size_t> first_;      // its triangles' first points past its vertices
  std::vector<std::size_t> item_ends_;  // its runs: ends of vertices, then of triangles
  std::size_t vertex_runs_ = 0;
  Distances held_, spare_;  // its points' distances; the next mesh's storage
};

/// Measures every vertex, edge midpoint and triangle centroid of the mesh:
/// a point's distance is |f| / |∇f| up to half the tolerance, and past it
/// what the distance search finds within four cells (the first-order figure
/// overstates it where the gradient is small, and may understate it at a
/// crease). The values and gradients go in batches on `threads` threads;
/// the result is the same for any thread count. A field with values only
/// measures nothing (all zero). With `memory`, the points of the mesh it
/// holds are not measured again, and it then holds this mesh if it misses
/// the tolerance (only such a mesh is refined and measured again); `runs` says
/// which runs of the mesh to compare with its runs (without them, runs of a
/// few thousand vertices and triangles).
MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory = nullptr,
                           const MeshRuns* runs = nullptr);

}  // namespace zembra::toolkit::mesh
