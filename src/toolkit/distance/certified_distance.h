// Certified distance: for each point, an interval [lower, upper] proven to
// hold its Euclidean distance to the zero set of the field within a region.
//
// What the distance is. The zero set is that of the field computed exactly
// (the expression the library's doubles round; its enclosures hold both),
// restricted to the closed region box: Z = {x in region : f(x) = 0}. The
// field itself is not clipped to the region; zeros outside it are not
// counted, so near the region's sides the distance may exceed the one to the
// whole surface. Where Z is empty both bounds are +∞. The sign is the inside
// rule's at the point's double value (core/inside.h): negative inside; a
// zero or NaN value counts as outside. A point with a NaN or infinite
// coordinate gets NaN bounds and status kNotANumber.
//
// How it is proven. The upper bound is the far end of a segment, inside the
// region, whose ends have opposite signs by interval enclosures at the
// points; the lower bound is the distance to the nearest cell of a dyadic
// octree over the region that neither its enclosure (no zero in it) nor a
// mean-value bound (no zero within a radius of the point) rules out. The
// search refines the cell nearest the point until upper − lower is at most
// the tolerance or the work limit is reached.
//
// Each point's result is a function of the point, the field, the region, the
// tolerance and the work limit alone: the thread count and the order of the
// points change nothing. Neighbouring points share the enclosures of the
// octree's cells, which are fixed by the region.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::distance {

/// The tolerance when none is asked for, as a share of the region's longest side.
inline constexpr double kDefaultRelativeTolerance = 1e-9;
/// The cells one point may examine when no work limit is asked for.
inline constexpr std::uint64_t kDefaultWorkLimit = 200000;

/// How a point's search ended.
enum class DistanceStatus : std::uint8_t {
  kConverged,   ///< upper − lower is at most the tolerance
  kWorkLimit,   ///< the work limit came first: the bounds hold, wider than asked
  kNoZero,      ///< the region holds no zero: both bounds +∞
  kBeyondCap,   ///< (narrow bands) the distance is at least the band's half-width
  kNotANumber,  ///< a coordinate is NaN or infinite: both bounds NaN
};

/// One point's result.
struct CertifiedDistance {
  double lower = 0.0;       ///< the distance is at least this
  double upper = INFINITY;  ///< and at most this
  bool inside = false;      ///< the inside rule at the point: the sign
  DistanceStatus status = DistanceStatus::kConverged;
  /// A point within half of its segment's length of a zero, at most `upper`
  /// from the query point (NaN when no zero was found).
  Vec3 nearest = {NAN, NAN, NAN};
  std::uint32_t cells = 0;  ///< octree cells examined

  /// The signed distance: the midpoint of the bounds, negative inside; ±∞
  /// when no zero was found, NaN for a point that is not finite.
  double Signed() const;
};

/// A point's value as level sets store it, capped at `cap` (a band's
/// half-width, or +∞): the midpoint of its bounds where they met the
/// tolerance, the upper bound (a proven crossing's distance) where the work
/// limit came first, `cap` where the distance is at least that; negative
/// inside, NaN for a point that is not finite.
double CappedSignedDistance(const CertifiedDistance& found, double cap);

/// A batch of points to measure.
struct DistanceRequest {
  const FieldSource* field = nullptr;  ///< must have enclosures
  std::vector<Vec3> points;
  Box3 region;  ///< the zeros counted lie in this box (CheckBox must pass)
  /// The width upper − lower sought; 0 picks kDefaultRelativeTolerance of the
  /// region's longest side.
  double tolerance = 0.0;
  std::uint64_t work_limit = 0;  ///< cells per point; 0 picks kDefaultWorkLimit
  int threads = 1;               ///< 0: every core (see core/parallel.h)
  /// Distances at or past this are only shown to be (status kBeyondCap,
  /// lower at least the cap): a positive number, +∞ for none.
  double cap = INFINITY;
};

/// How a batch of searches ended, and what it took: the one record of
/// point measurements, grids and bands.
struct DistanceTally {
  /// Points by status: kConverged (kBeyondCap counts here: the cap was
  /// shown), kWorkLimit, kNoZero, kNotANumber.
  std::uint64_t converged = 0, work_limited = 0, no_zero = 0, not_a_number = 0;
  double widest = 0.0;  ///< the largest finite upper − lower (below the cap, if any)
  EvaluationCounts evaluations;
  double seconds = 0.0;

  /// Counts one point's result; `cap` bounds its width as the value does.
  void Count(const CertifiedDistance& point, double cap = INFINITY);
  /// Adds another tally's counts and work (the seconds are the caller's).
  DistanceTally& operator+=(const DistanceTally& other);
};

/// What a request gives back.
struct Distances : DistanceTally {
  std::vector<CertifiedDistance> points;  ///< in the request's order
  double tolerance = 0.0;                 ///< the tolerance used
};

/// Throws UsageError unless the request can run: a field with enclosures,
/// a good region, a finite positive tolerance (or 0), and memory for the results.
void CheckDistanceRequest(const DistanceRequest& request);

/// Measures every point; progress counts points, cancellation is checked
/// between groups of points (Cancelled).
Distances ComputeDistances(const DistanceRequest& request, const WorkControl& work = {});

}  // namespace zembra::toolkit::distance
