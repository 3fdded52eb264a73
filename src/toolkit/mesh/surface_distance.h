// How far a point lies from the zero set of the clipped field, measured
// rather than assumed: the nearest sign change along rays from the point
// (Newton steps along the gradient's ray, then even steps along the 26
// lattice directions), bracketed and refined. Each ray's crossing is a
// point of the zero set, so the distance found is never less than the true
// one.
#pragma once

#include <vector>

#include "toolkit/mesh/grid.h"

namespace zembra::toolkit::mesh {

/// The distance from `p` to the nearest zero-set point found within
/// `reach` of it; infinity when no ray finds one within reach.
double DistanceToZeroSet(const ClippedField& field, const Vec3& p, double reach,
                         EvaluationCounts& counts);

/// How far, in finest cells, the search behind a reported vertex error looks.
constexpr double kMeasuredErrorReach = 4.0;

/// DistanceToZeroSet of each point within `reach`, in units of `unit`, on
/// `threads` threads (0: every CPU the process may use).
std::vector<double> DistancesToZeroSet(const ClippedField& field, const std::vector<Vec3>& points,
                                       double reach, double unit, int threads);

/// A vertex's error as the mesher reports it, from `first_order`, its
/// |f| / |∇f|: that where it keeps to `tolerance`; past it, the distance
/// DistanceToZeroSet finds within `reach`, since where the gradient is
/// small the first-order figure overstates the distance and where the
/// surface bends it may understate it (`first_order` when the search finds
/// nothing, or the field has values only).
double MeasuredVertexError(const ClippedField& field, const Vec3& v, double first_order,
                           double tolerance, double reach, EvaluationCounts& counts);

/// The nearest point of the zero set that rays from `p` (inside the box
/// [low, high]; the gradient's direction and the 26 lattice directions)
/// meet inside the box, into `found`, to the last bits along its ray; false
/// when none does (or the field has values only).
bool NearestZeroSetPointInBox(const ClippedField& field, const Vec3& p, const Vec3& low,
                              const Vec3& high, EvaluationCounts& counts, Vec3& found);

}  // namespace zembra::toolkit::mesh
