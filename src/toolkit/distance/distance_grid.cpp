/*
 * Fills a dense grid with signed distances by running one point search per grid point. The check
 * rejects a request that cannot run before the values are allocated; the computation repeats it,
 * settles the defaults, cuts the grid into cubic blocks and hands these to the worker threads.
 * Each worker keeps its own search and tally and writes only the values of its own blocks, so the
 * loop takes no lock, and the tallies are added up once it has ended.
 */
#include "toolkit/distance/distance_grid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/point_search.h"

namespace zembra::toolkit::distance {

namespace {

constexpr std::int64_t kBlock = 8;  // points a side of one worker's block
constexpr std::size_t kCacheCells = std::size_t{1} << 16;

Box3 RegionOf(const DistanceGridRequest& request) {
  const Box3& region = request.region;
  // One nonzero side is enough to count as given, so a flat box is used as it stands.
  const bool given = region.Side(0) != 0.0 || region.Side(1) != 0.0 || region.Side(2) != 0.0;
  return given ? region : request.grid.Bounds();
}

}  // namespace

void CheckDistanceGridRequest(const DistanceGridRequest& request) {
  if (request.field == nullptr || !request.field->HasEnclosures()) {
    throw UsageError("certified distances need a field with enclosures (not a loaded library)");
  }
  // The grid goes first, since a region left out is taken from the grid's bounds.
  CheckSampleGrid(request.grid);
  CheckBox(RegionOf(request));
  // Written as a negated comparison so that NaN is refused too.
  if (!(request.tolerance >= 0.0) || !std::isfinite(request.tolerance)) {
    throw UsageError("distance tolerance must be a finite number from 0 up (0: the default)");
  }
  // Multiplied as doubles, because the integer product of three large counts could overflow.
  const double points = static_cast<double>(request.grid.counts[0]) *
                        static_cast<double>(request.grid.counts[1]) *
                        static_cast<double>(request.grid.counts[2]);
  const double bytes = points * sizeof(double);
  // Converting a double too large for the integer type is undefined, so huge sizes are passed as
  // the largest value instead.
  CheckMemory(bytes < 0x1p63 ? static_cast<std::uint64_t>(bytes) : UINT64_MAX,
              "a distance grid of " + std::to_string(request.grid.counts[0]) + "x" +
                  std::to_string(request.grid.counts[1]) + "x" +
                  std::to_string(request.grid.counts[2]) + " points");
}

DistanceGrid ComputeDistanceGrid(const DistanceGridRequest& request, const WorkControl& work) {
  CheckDistanceGridRequest(request);
  const auto start = std::chrono::steady_clock::now();
  DistanceGrid result;
  result.grid = request.grid;
  result.region = RegionOf(request);
  result.tolerance =
      request.tolerance > 0.0 ? request.tolerance : kDefaultGridTolerance * request.grid.spacing;
  SearchGoal goal;
  goal.tolerance = result.tolerance;
  goal.work_limit = request.work_limit > 0 ? request.work_limit : kDefaultGridWorkLimit;
  const auto& counts = request.grid.counts;
  result.values.resize(request.grid.PointCount());
  std::array<std::int64_t, 3> blocks;
  // Rounds up: 20 points along an axis make (20 + 7) / 8 = 3 blocks, the last with 4 points.
  for (std::size_t a = 0; a < 3; ++a) blocks[a] = (counts[a] + kBlock - 1) / kBlock;
  const std::int64_t block_count = blocks[0] * blocks[1] * blocks[2];

  struct Worker {
    std::unique_ptr<PointSearch> search;
    DistanceTally tally;
  };
  const int threads = ResolveThreads(request.threads);
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  WorkTracker tracker(work, static_cast<std::uint64_t>(block_count));
  ParallelFor(block_count, threads, [&](std::int64_t n, int index) {
    tracker.CheckCancelled();
    Worker& worker = workers[static_cast<std::size_t>(index)];
    // Built on the worker's first block, so a worker that got none has no search to count below.
    if (!worker.search) {
      worker.search = std::make_unique<PointSearch>(*request.field, result.region, goal);
    }
    // Blocks are numbered x fastest: with 3x2x2 blocks, n = 10 gives bi = 1, bj = 1, bk = 1.
    const std::int64_t bi = n % blocks[0], bj = (n / blocks[0]) % blocks[1],
                       bk = n / (blocks[0] * blocks[1]);
    for (std::int64_t k = bk * kBlock; k < std::min((bk + 1) * kBlock, counts[2]); ++k) {
      for (std::int64_t j = bj * kBlock; j < std::min((bj + 1) * kBlock, counts[1]); ++j) {
        for (std::int64_t i = bi * kBlock; i < std::min((bi + 1) * kBlock, counts[0]); ++i) {
          const CertifiedDistance found = worker.search->Find(request.grid.Point(i, j, k));
          result.values[static_cast<std::size_t>(i + counts[0] * (j + counts[1] * k))] =
              found.Signed();
          worker.tally.Count(found);
        }
      }
    }
    // Tested between blocks only, so the cache may pass the limit while a block runs.
    if (worker.search->CachedCells() > kCacheCells) worker.search->ForgetCells();
    tracker.Advance();
  });
  tracker.Finish();
  for (const Worker& worker : workers) {
    if (worker.search) result.evaluations += worker.search->Counts();
    result += worker.tally;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace zembra::toolkit::distance
