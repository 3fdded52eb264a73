// Certified distances as jobs: one request, one call, one result, as
// meshes and pictures are made (mesh_job.h). Each call checks every option
// of its request (the shape, the box, the voxel or resolution, the band's
// half-width, the tolerance, the threads, the memory) before any work,
// opens its output before the work and writes it whole after it, and
// returns the record the front ends report from.
//
// These jobs live in the zembra_vdb library beside the VDB writer's loader;
// where the build has no OpenVDB, or its writer module cannot be loaded, a
// job asked for a .vdb output refuses it with a UsageError before any work
// (CheckVdbWriter).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/vec3.h"
#include "toolkit/core/work.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/narrow_band.h"
#include "toolkit/job/shape_request.h"

namespace zembra::toolkit::inline job {

/// Voxels a level set's side may take (OpenVDB indexes voxels by int32).
inline constexpr std::int64_t kMaxLevelSetVoxels = std::int64_t{1} << 20;
/// The resolution when neither a voxel nor a resolution is given.
inline constexpr int kDefaultLevelSetResolution = 256;

/// A narrow-band level set to make (and write as an OpenVDB file).
struct LevelSetRequest {
  ShapeRequest shape;
  /// The voxel's side in model units; none: from `resolution`.
  std::optional<double> voxel;
  /// Voxels along the box's longest side (the mesher's grid points); none
  /// (and no voxel): kDefaultLevelSetResolution. Give one of the two.
  std::optional<int> resolution;
  int half_width = 3;               ///< k: the band reaches k voxels either side
  std::optional<double> tolerance;  ///< upper − lower sought; none: a tenth of a voxel
  int threads = 0;                  ///< 0: every CPU the process may use
  /// The .vdb file to write, whole or not at all; empty: none, the band is
  /// only returned.
  std::string output;
  std::string grid_name;  ///< the grid's name in the file; empty: the shape's short name
};

/// What a level-set job made.
struct LevelSetResult {
  distance::NarrowBand band;
  std::string shape_title;  ///< "FRobot"
  Box3 box;                 ///< the box asked for (the default box when none was given)
  int half_width = 0;
};

/// The grid a request's voxel or resolution gives over `box`; throws
/// UsageError for a bad voxel, a bad resolution or both given.
distance::SampleGrid LevelSetGrid(const LevelSetRequest& request, const Box3& box);

/// Throws UsageError when the band for `grid` could take more memory than
/// the process may still allocate (AvailableMemory): the surface's leaves
/// are estimated from the grid's faces as the mesher estimates its cells,
/// with their values twice (the band and the file's tree) and every
/// thread's search.
void CheckLevelSetMemory(const distance::SampleGrid& grid, int half_width, int threads);

/// Checks the request, computes the band and writes the output if asked;
/// throws UsageError on bad input (before any work, but for the memory of
/// the band's leaves once they are found) and Cancelled when work.cancel is set.
LevelSetResult MakeLevelSet(const LevelSetRequest& request, const WorkControl& work = {});

/// The one-line summary of a level-set job (without where it went).
std::string LevelSetSummary(const LevelSetResult& result);

/// Certified distances at given points.
struct PointDistanceRequest {
  ShapeRequest shape;        ///< its box is the region whose zeros count (default: the shape's)
  std::vector<Vec3> points;  ///< a point with a NaN or infinite coordinate gets NaN bounds
  /// upper − lower sought; none: 1e-9 of the box's longest side.
  std::optional<double> tolerance;
  /// Distances at or past this are only shown to be (status kBeyondCap,
  /// lower = cap); none: no cap.
  std::optional<double> cap;
  std::optional<std::uint64_t> work_limit;  ///< cells per point; none: the default
  int threads = 0;
};

/// What a point-distance job found.
struct PointDistanceResult {
  distance::Distances distances;
  std::string shape_title;
  Box3 box;
};

/// Checks the request and measures every point; UsageError on bad input,
/// Cancelled when work.cancel is set.
PointDistanceResult MeasureDistances(const PointDistanceRequest& request,
                                     const WorkControl& work = {});

}  // namespace zembra::toolkit::inline job
