// Narrow bands: the signed distance on a grid within k voxels of the
// surface, and ±k voxels beyond, as level sets store it (OpenVDB's level
// set grids: negative inside, the background k·voxel outside).
//
// The work follows the surface, not the volume: the grid is cut into leaves
// of 8³ points, and a leaf whose box grown by the half-width holds no zero
// by its enclosure is wholly beyond the band (the distance is 1-Lipschitz:
// every point's ball of the half-width lies in that box); so are the 2³
// blocks within the other leaves whose grown boxes hold no zero. The rest of
// a leaf shares what is found once for it (leaf_surface.h): the voxels
// around it that may hold a zero (a point beyond the half-width from all of
// them is beyond the band) and the grid edges the surface crosses there.
// Every other point gets its certified distance, its search started from
// the proven crossing on the crossed edge nearest it and from those of its
// neighbours searched before it (in a fixed order within the leaf), sought
// only up to the half-width (and farther ones clamped to it).
//
// A point's value is the midpoint of its certified bounds where they meet
// the tolerance; where the work limit ended the search first, the upper
// bound (the distance to a proven crossing of the surface: beside a face
// where two solids touch, the field is zero without changing sign, and the
// lower bound stays near that face). Values are clamped to the half-width.
// A point's value is a function of the point and the grid alone: the same
// bits for any thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/sample_grid.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::distance {

/// The band's tolerance when none is asked for, as a share of the voxel: a
/// level set is read by trilinear interpolation, which alone errs by about
/// h²κ/8 on a surface of curvature κ, and the usual way (a mesh's distance
/// sampled into a level set) errs by half a voxel; a tenth of a voxel keeps
/// the band well inside both, at half the work of a hundredth.
inline constexpr double kDefaultBandTolerance = 0.1;
/// The cells one band point may examine when no work limit is asked for:
/// most points within the band settle in a few dozen; those that do not
/// (beside edges, or faces where two solids touch) would take thousands,
/// and keep the distance to a proven crossing, which a deeper search moves
/// by under a voxel (the search starts from the nearest crossed grid edge).
inline constexpr std::uint64_t kDefaultBandWorkLimit = 64;
/// The side of a leaf in points (OpenVDB's leaf nodes have the same).
inline constexpr int kLeafSide = 8;

/// What to compute.
struct NarrowBandRequest {
  const FieldSource* field = nullptr;  ///< must have enclosures
  SampleGrid grid;                     ///< the voxels: MakeSampleGrid, say
  int half_width = 3;                  ///< k, in voxels (at least 1)
  /// upper − lower sought for points within the band; 0 picks
  /// kDefaultBandTolerance of the spacing.
  double tolerance = 0.0;
  std::uint64_t work_limit = 0;  ///< cells per point; 0 picks kDefaultBandWorkLimit
  int threads = 1;               ///< 0: every core
};

/// The band, stored by leaves of 8³ points (x fastest within a leaf); its
/// tally counts the searched points (widths below the half-width).
struct NarrowBand : DistanceTally {
  SampleGrid grid;
  double background = 0.0;  ///< k · spacing: the value beyond the band outside, negated inside
  double tolerance = 0.0;   ///< the tolerance used
  std::array<std::int64_t, 3> leaves = {0, 0, 0};  ///< leaves along each axis
  /// Per leaf (x fastest): kOutsideLeaf, kInsideLeaf, or the index of its
  /// kLeafSide³ values in `values`.
  std::vector<std::int32_t> leaf_slot;
  std::vector<float> values;

  static constexpr std::int32_t kOutsideLeaf = -1;  ///< every point +background
  static constexpr std::int32_t kInsideLeaf = -2;   ///< every point −background

  std::uint64_t band_points =
      0;  ///< points whose value lies inside (−background, background) as floats
  std::uint64_t searched = 0;  ///< points that needed a distance search

  /// The value at a grid index (the leaf's uniform value beyond the band).
  float Value(std::int64_t i, std::int64_t j, std::int64_t k) const;
};

/// Throws UsageError unless the request can run: a field with enclosures, a
/// good grid, a half-width of 1 or more (with the band's reach finite), a
/// finite tolerance from 0 up, and memory for the leaf table.
void CheckNarrowBandRequest(const NarrowBandRequest& request);

/// The band. The leaves that may meet the surface are found first (one
/// enclosure each), and their values' memory is checked before it is
/// allocated (UsageError when it would exceed the limits). Progress counts
/// leaves; throws Cancelled soon after the flag is set.
NarrowBand ComputeNarrowBand(const NarrowBandRequest& request, const WorkControl& work = {});

}  // namespace zembra::toolkit::distance
