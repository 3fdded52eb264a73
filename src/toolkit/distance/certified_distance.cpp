/*
 * Measures a batch of points and turns proven bounds into signed values and tallies. The request
 * is checked first, then groups of consecutive points go to the workers, each with its own search
 * whose cached cells carry over from group to group. Each result goes to its point's own slot, so
 * the loop takes no lock around them. Counts are gathered on the calling thread once the loop has
 * ended.
 */
#include "toolkit/distance/certified_distance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/point_search.h"

namespace zembra::toolkit::distance {

namespace {

// Points one worker takes at a time: a cancellation check and a progress
// report each, and the cells its neighbours met still cached; small, since
// one point may take a thousand times another's work.
constexpr std::int64_t kGroup = 8;
// Cached cells a worker keeps before it forgets them (a few MiB).
constexpr std::size_t kCacheCells = std::size_t{1} << 16;

}  // namespace

double CappedSignedDistance(const CertifiedDistance& found, double cap) {
  if (found.status == DistanceStatus::kNotANumber) return NAN;
  double magnitude = cap;
  if (found.status != DistanceStatus::kBeyondCap) {
    const double top = std::min(found.upper, cap);
    // With cap 1, converged bounds 0.9 and 1.1 give top 1 and the midpoint 0.95. The outer min
    // holds the value to the cap when lower lies above it. An infinite upper bound has already
    // become the cap through top.
    magnitude =
        found.status == DistanceStatus::kConverged ? std::min(0.5 * (found.lower + top), cap) : top;
  }
  return found.inside ? -magnitude : magnitude;
}

void DistanceTally::Count(const CertifiedDistance& point, double cap) {
  switch (point.status) {
    case DistanceStatus::kConverged:
    case DistanceStatus::kBeyondCap:
      ++converged;
      break;
    case DistanceStatus::kWorkLimit:
      ++work_limited;
      break;
    case DistanceStatus::kNoZero:
      ++no_zero;
      break;
    case DistanceStatus::kNotANumber:
      ++not_a_number;
      break;
  }
  // A point shown beyond the cap has lower ≥ cap: no width to count.
  const double width = std::min(point.upper, cap) - point.lower;
  // Infinite or NaN bounds give a width that is not finite, which would spoil the maximum, so it
  // is left out.
  if (std::isfinite(width)) widest = std::max(widest, width);
}

DistanceTally& DistanceTally::operator+=(const DistanceTally& other) {
  converged += other.converged;
  work_limited += other.work_limited;
  no_zero += other.no_zero;
  not_a_number += other.not_a_number;
  widest = std::max(widest, other.widest);
  evaluations += other.evaluations;
  return *this;
}

void CheckDistanceRequest(const DistanceRequest& request) {
  if (request.field == nullptr || !request.field->HasEnclosures()) {
    throw UsageError("certified distances need a field with enclosures (not a loaded library)");
  }
  CheckBox(request.region);
  // The comparison is negated so that NaN, which fails it, is refused as well.
  if (!(request.tolerance >= 0.0) || !std::isfinite(request.tolerance)) {
    throw UsageError("distance tolerance must be a finite number from 0 up (0: the default)");
  }
  if (!(request.cap > 0.0)) throw UsageError("distance cap must be a positive number (or none)");
  // Comes last and before ComputeDistances sizes its result vector, so a batch too large ends here
  // with nothing allocated for it.
  CheckMemory(static_cast<std::uint64_t>(request.points.size()) * sizeof(CertifiedDistance),
              "measuring " + std::to_string(request.points.size()) + " points");
}

Distances ComputeDistances(const DistanceRequest& request, const WorkControl& work) {
  CheckDistanceRequest(request);
  const auto start = std::chrono::steady_clock::now();
  Distances result;
  result.tolerance = request.tolerance > 0.0
                         ? request.tolerance
                         : kDefaultRelativeTolerance * LongestSide(request.region);
  SearchGoal goal;
  goal.tolerance = result.tolerance;
  goal.work_limit = request.work_limit > 0 ? request.work_limit : kDefaultWorkLimit;
  goal.cap = request.cap;

  const std::int64_t count = static_cast<std::int64_t>(request.points.size());
  result.points.resize(request.points.size());
  const int workers = ResolveThreads(request.threads);
  std::vector<std::unique_ptr<PointSearch>> searches(static_cast<std::size_t>(workers));
  WorkTracker tracker(work, static_cast<std::uint64_t>(count));
  // Rounded up so that a shorter last group is kept: 20 points make 3 groups, of 8, 8 and 4.
  const std::int64_t groups = (count + kGroup - 1) / kGroup;
  ParallelFor(groups, workers, [&](std::int64_t group, int worker) {
    tracker.CheckCancelled();
    auto& search = searches[static_cast<std::size_t>(worker)];
    // Built on the worker's first group, so a worker that takes none costs no search.
    if (!search) search = std::make_unique<PointSearch>(*request.field, request.region, goal);
    const std::int64_t end = std::min(count, (group + 1) * kGroup);
    for (std::int64_t n = group * kGroup; n < end; ++n) {
      const auto at = static_cast<std::size_t>(n);
      result.points[at] = search->Find(request.points[at]);
    }
    // Tested only between groups, so the cache may pass the limit by what one group adds.
    if (search->CachedCells() > kCacheCells) search->ForgetCells();
    tracker.Advance(static_cast<std::uint64_t>(end - group * kGroup));
  });
  // Reached only when no group threw, since ParallelFor rethrows first. With no points, this is
  // the only progress report.
  tracker.Finish();

  for (const auto& search : searches) {
    // A slot is still null where its worker never took a group.
    if (search) result.evaluations += search->Counts();
  }
  for (const CertifiedDistance& point : result.points) result.Count(point);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace zembra::toolkit::distance
