// Meshing as one call: the request holds every option of the job, the call
// checks them all (shape, box, resolution, tolerance, pruning block,
// threads, memory), meshes, writes the file when one is asked for, and
// returns the one result record that every front end reports from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/core/work.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/job/shape_request.h"
#include "toolkit/mesh/mesh.h"
#include "toolkit/mesh/mesh_stats.h"

namespace zembra::toolkit::inline job {

/// The model's up axis in the mesh written: the models stand along y; a
/// 3-D printer's slicer takes z as up.
enum class UpAxis { kY, kZ };

/// A mesh to make.
struct MeshRequest {
  ShapeRequest shape;
  int resolution = 256;             ///< cells along the box's longest side
  bool uniform = false;             ///< every cell at the finest size, none merged
  std::optional<double> tolerance;  ///< adaptive only; none: a tenth of a cell
  std::optional<int> prune_block;   ///< 1, 2, 4, 8 or 16; none: the mesher's default
  /// Adaptive only: levels below the grid's cell, 0 to mesh::kMaxDepth, the
  /// mesh may be made at where the grid's finest cells miss the tolerance.
  int depth = 0;
  /// Adaptive only: no diagonals or flat-face merging (mesh::MeshOptions::quick).
  bool quick = false;
  int threads = 0;                  ///< 0: every CPU the process may use
  /// Unit vertex normals from the field's gradient, in the mesh and in PLY
  /// and OBJ files (STL has facet normals only, and does not ask for them).
  bool normals = true;
  /// Where the mesh goes once made: z up turns the model (x, y, z) to
  /// (x, −z, y), a rotation, so the triangles still face out; then every
  /// coordinate is multiplied by `scale`, or by the factor that makes the
  /// mesh `height` tall along its up axis (at most one of the two, each
  /// positive and finite).
  UpAxis up = UpAxis::kY;
  std::optional<double> scale;
  std::optional<double> height;
  /// The file to write, whole or not at all ("-" for standard output);
  /// empty: none, the mesh is only returned.
  std::string output;
  std::optional<MeshFormat> format;  ///< none: from the output's extension
};

/// What a mesh job made.
struct MeshResult {
  mesh::TriangleMesh mesh;
  mesh::MeshStats stats;
  std::string shape_title;        ///< "FMeta2CR (t = 0.5)"
  Box3 box;                       ///< the box meshed (the default box when none was given)
  int resolution = 0;             ///< as requested
  UpAxis up = UpAxis::kY;         ///< as requested
  double scale = 1.0;             ///< the factor the coordinates were multiplied by
  bool values_only = false;       ///< the field had values only (a loaded library)
  NanScan nan;                    ///< where the field is NaN in the box
  Beyond beyond = Beyond::kNone;  ///< inside points beyond the box (see BeyondBoxWarning)
  /// Written to STL: triangles whose corners single precision merges.
  std::uint64_t collapsed_in_stl = 0;
};

/// Checks the request, meshes and writes the output if asked; throws
/// UsageError on bad input (before any output is opened, but for a path
/// that cannot be written) and Cancelled when work.cancel is set.
MeshResult MeshShape(const MeshRequest& request, const WorkControl& work = {});

/// The one-line summary of a mesh job, as the command prints it (without
/// where the mesh went).
std::string MeshSummary(const MeshResult& result);

}  // namespace zembra::toolkit::inline job
