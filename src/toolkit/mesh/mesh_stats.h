// What meshing cost and made: the one record every front end reports a
// mesh from, and the one description of its fields (name, meaning, value),
// from which the Python attributes and the JavaScript object are made.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/core/evaluation_counts.h"

namespace zembra::toolkit::mesh {

/// The leaf sizes the record counts: 1, 2, 4, … 2^(kLeafSizes − 1) grid cells a side.
constexpr int kLeafSizes = 6;

/// What meshing cost and made.
struct MeshStats {
  std::uint64_t cells_visited = 0;  ///< octree cells examined, all levels
  EvaluationCounts evaluations;
  std::uint64_t dense_grid_points = 0;  ///< values a dense grid would take (the one made at)
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
  double seconds = 0.0;
  std::array<std::int64_t, 3> cells = {0, 0, 0};  ///< grid cells per axis
  double cell_size = 0.0;
  double tolerance = 0.0;  ///< the tolerance used (0 for a uniform mesh)
  /// The largest error the mesher measured. Adaptive meshes: over every
  /// vertex, triangle edge midpoint and triangle centroid, a point's
  /// distance from the surface to first order (|f| / |∇f|) up to the
  /// tolerance, past it the distance to the nearest zero-set point the
  /// distance search finds. Uniform meshes: over the vertices, to first
  /// order where their planes meet off the surface and at face vertices,
  /// else from the tangent planes of their crossings, searched past a tenth
  /// of a cell. With values only, the vertices' tangent-plane distance.
  double max_error = 0.0;
  /// Where that error was measured (adaptive meshes with gradients).
  std::array<double, 3> max_error_at = {0.0, 0.0, 0.0};
  /// Adaptive: the vertices, midpoints and centroids measured past the
  /// tolerance (0: the whole mesh keeps to it).
  std::uint64_t past_tolerance = 0;
  /// Adaptive: the levels below the grid's cell the mesh was made at (its
  /// grid's cells cut into 2^refined_levels a side), where the grid's own
  /// finest cells missed the tolerance.
  std::uint64_t refined_levels = 0;
  /// Adaptive: the most levels below the grid's cell the mesher may go to
  /// (fewer where a finer grid would not fit the keys, the coordinates'
  /// precision or the memory); with points still past the tolerance at it,
  /// the mesh stands as near as the depth limit allows.
  std::uint64_t depth_limit = 0;
  /// Octree leaves the surface crosses by size: 1, 2, 4, … 32 cells a side
  /// of the grid the mesh was made at (the grid's own cells cut
  /// 2^refined_levels a side).
  std::array<std::uint64_t, kLeafSizes> leaves_by_size = {};
  std::uint64_t components = 0;           ///< connected pieces of the mesh
  std::int64_t euler_characteristic = 0;  ///< V − E + F of the mesh
};

/// Calls visit(name, meaning, value) for every field of the record, in one
/// order, with the evaluations by kind and in all: each front end's form of
/// the record (a Python attribute, a JavaScript property) is made from
/// these, under these names. A value is an integer, a double or an array of
/// integers.
template <class Visit>
void ForEachField(const MeshStats& stats, Visit&& visit) {
  visit("cells_visited", "octree cells examined, all levels", stats.cells_visited);
  visit("values", "field values at points", stats.evaluations.values);
  visit("enclosures", "interval enclosures over boxes", stats.evaluations.enclosures);
  visit("gradients", "values with exact gradients", stats.evaluations.gradients);
  visit("evaluations", "field evaluations of every kind", stats.evaluations.Total());
  visit("dense_grid_points", "the values a dense grid would have taken", stats.dense_grid_points);
  visit("vertices", "the mesh's vertices", stats.vertices);
  visit("triangles", "the mesh's triangles", stats.triangles);
  visit("seconds", "the time meshing took, in seconds", stats.seconds);
  visit("cells", "grid cells along x, y and z", stats.cells);
  visit("cell_size", "the side of one cubic cell, in model units", stats.cell_size);
  visit("tolerance", "the adaptive mesh's tolerance in model units (0: uniform)", stats.tolerance);
  visit("max_error",
        "the largest distance from the surface the mesher measured (adaptive: at vertices, edge "
        "midpoints and triangle centroids; uniform: at vertices), in model units",
        stats.max_error);
  visit("max_error_at", "where that distance was measured (adaptive), x, y and z",
        stats.max_error_at);
  visit("past_tolerance",
        "adaptive: the vertices, edge midpoints and triangle centroids measured past the tolerance",
        stats.past_tolerance);
  visit("refined_levels",
        "adaptive: the levels below the grid's cell the mesh was made at, where the grid's finest "
        "cells missed the tolerance",
        stats.refined_levels);
  visit("depth_limit", "adaptive: the most levels below the grid's cell the mesher may go to",
        stats.depth_limit);
  visit("leaves_by_size",
        "octree leaves the surface crosses, of 1, 2, 4, 8, 16 and 32 cells a side of the grid the "
        "mesh was made at (the grid's cells cut 2^refined_levels a side)",
        stats.leaves_by_size);
  visit("components", "connected pieces of the mesh", stats.components);
  visit("euler_characteristic", "vertices - edges + triangles", stats.euler_characteristic);
}

}  // namespace zembra::toolkit::mesh
