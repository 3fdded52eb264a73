// Dense signed distance grids: the certified distance at every point of a
// grid (see certified_distance.h for what it means), stored as the
// midpoints of the bounds, negative inside.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/work.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/sample_grid.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::distance {

/// The grid's tolerance when none is asked for, as a share of the spacing.
inline constexpr double kDefaultGridTolerance = 1e-2;
/// The cells one grid point may examine when no work limit is asked for.
inline constexpr std::uint64_t kDefaultGridWorkLimit = 20000;

/// What to compute.
struct DistanceGridRequest {
  const FieldSource* field = nullptr;  ///< must have enclosures
  SampleGrid grid;
  /// The zeros counted lie in this box; one of zero size (the default)
  /// picks the grid's own bounds.
  Box3 region;
  /// upper − lower sought; 0 picks kDefaultGridTolerance of the spacing.
  double tolerance = 0.0;
  std::uint64_t work_limit = 0;  ///< cells per point; 0 picks kDefaultGridWorkLimit
  int threads = 1;               ///< 0: every core
};

/// The grid's signed distances, x fastest, then y, then z.
struct DistanceGrid : DistanceTally {
  SampleGrid grid;
  Box3 region;                 ///< the region used
  double tolerance = 0.0;      ///< the tolerance used
  std::vector<double> values;  ///< CertifiedDistance::Signed() of each point
};

/// Throws UsageError unless the request can run (as CheckDistanceRequest,
/// and memory for the values).
void CheckDistanceGridRequest(const DistanceGridRequest& request);

/// The grid, point by point in blocks of 8³ on the worker threads (the same
/// bits for any thread count); progress counts blocks.
DistanceGrid ComputeDistanceGrid(const DistanceGridRequest& request, const WorkControl& work = {});

}  // namespace zembra::toolkit::distance
