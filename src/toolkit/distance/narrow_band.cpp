#include "toolkit/distance/narrow_band.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/inside.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/leaf_surface.h"
#include "toolkit/distance/point_search.h"

namespace zembra::toolkit::distance {

namespace {

constexpr std::int32_t kMayMeet = -3;  // a leaf still to be filled in
constexpr std::int64_t kLeafPoints = kLeafSide * kLeafSide * kLeafSide;
// The share of the progress the first pass (one enclosure per leaf) takes.
constexpr double kFirstPassShare = 0.05;
// Voxels beyond a leaf its shared voxels and crossed edges reach at most
// (their memory grows with its cube): wider bands search without the
// voxels' pruning, and take crossed edges this near only.
constexpr std::int64_t kLeafReach = 8;
// Cached cells a worker keeps before it forgets them.
constexpr std::size_t kCacheCells = std::size_t{1} << 16;

std::array<std::int64_t, 3> LeafCounts(const SampleGrid& grid) {
  std::array<std::int64_t, 3> leaves;
  for (std::size_t a = 0; a < 3; ++a) leaves[a] = (grid.counts[a] + kLeafSide - 1) / kLeafSide;
  return leaves;
}

// +1 or −1 when the block's points, grown by the background, provably lie
// more than the background from every zero, on the side of that sign; 0
// when the surface may come within it.
int BeyondBand(const FieldSource& field, const SampleGrid& grid, const Block& block,
               double background, EvaluationCounts& counts) {
  Interval sides[3];
  for (int a = 0; a < 3; ++a) {
    const auto axis = static_cast<std::size_t>(a);
    sides[a] = {grid.Coordinate(a, block.low[axis]) - background,
                grid.Coordinate(a, block.high[axis] - 1) + background};
  }
  ++counts.enclosures;
  const Interval range = field.Enclose(sides[0], sides[1], sides[2]);
  return range.lo > 0.0 ? 1 : (range.hi < 0.0 ? -1 : 0);
}

// The zeros a band point can reach lie within the grid grown by the background.
Box3 SearchRegion(const SampleGrid& grid, double background) {
  Box3 region = grid.Bounds();
  const double margin = background * (1.0 + 0x1p-20);
  for (int a = 0; a < 3; ++a) {
    region.min[a] -= margin;
    region.max[a] += margin;
  }
  return region;
}

// A WorkControl reporting its fractions scaled into [start, start + share].
WorkControl ScaledControl(const WorkControl& work, double start, double share) {
  WorkControl scaled;
  scaled.cancel = work.cancel;
  if (work.progress) {
    scaled.progress = [&work, start, share](double fraction) {
      work.progress(start + share * fraction);
    };
  }
  return scaled;
}

// What one worker tallies while filling leaves.
struct Tally : DistanceTally {
  std::uint64_t band_points = 0, searched = 0;
};

// Fills one leaf's values: blocks of 2³ points beyond the band take the
// background (4³ blocks first, which settle the same points sooner:
// whatever a block's enclosure proves, the enclosures of the blocks inside
// it prove too), and so do the points beyond it from every voxel of the
// leaf's that may hold a zero; the rest their certified distances, each
// search starting from the crossing on the leaf's crossed edge nearest it
// and from its searched neighbours' crossings.
class LeafFiller {
 public:
  LeafFiller(const NarrowBandRequest& request, const NarrowBand& band, const SearchGoal& goal)
      : request_(request),
        band_(band),
        search_(*request.field, SearchRegion(band.grid, band.background), goal),
        reach_(request.half_width + 1),
        prunes_(reach_ <= kLeafReach) {}

  void Fill(const std::array<std::int64_t, 3>& leaf, float* values, Tally& tally) {
    Block whole;
    for (std::size_t a = 0; a < 3; ++a) {
      whole.low[a] = leaf[a] * kLeafSide;
      whole.high[a] = std::min(whole.low[a] + kLeafSide, band_.grid.counts[a]);
    }
    std::fill(values, values + kLeafPoints, static_cast<float>(band_.background));
    known_.fill(false);
    if (prunes_) voxels_.Find(*request_.field, band_.grid, whole, reach_);
    crossings_.Sample(*request_.field, band_.grid, whole, std::min(reach_, kLeafReach));
    FillBlock(whole, whole, kLeafSide / 2, values, tally);
    if (search_.CachedCells() > kCacheCells) search_.ForgetCells();
  }

  EvaluationCounts Counts() const {
    EvaluationCounts counts = counts_;
    counts += voxels_.Counts();
    counts += crossings_.Counts();
    return counts;
  }
  const EvaluationCounts& SearchCounts() const { return search_.Counts(); }

 private:
  // Splits `block` (within `leaf`) into sub-blocks of `side` points.
  void FillBlock(const Block& leaf, const Block& block, int side, float* values, Tally& tally) {
    for (std::int64_t k = block.low[2]; k < block.high[2]; k += side) {
      for (std::int64_t j = block.low[1]; j < block.high[1]; j += side) {
        for (std::int64_t i = block.low[0]; i < block.high[0]; i += side) {
          const Block part{{i, j, k},
                           {std::min(i + side, block.high[0]), std::min(j + side, block.high[1]),
                            std::min(k + side, block.high[2])}};
          const int beyond =
              BeyondBand(*request_.field, band_.grid, part, band_.background, counts_);
          if (beyond != 0) {
            SetBlock(leaf, part, static_cast<float>(beyond * band_.background), values);
          } else if (side > 2) {
            FillBlock(leaf, part, side / 2, values, tally);
          } else {
            SearchBlock(leaf, part, values, tally);
          }
        }
      }
    }
  }

  static std::size_t Slot(const Block& leaf, std::int64_t i, std::int64_t j, std::int64_t k) {
    return static_cast<std::size_t>(
        (i - leaf.low[0]) + kLeafSide * ((j - leaf.low[1]) + kLeafSide * (k - leaf.low[2])));
  }

  static void SetBlock(const Block& leaf, const Block& part, float value, float* values) {
    for (std::int64_t k = part.low[2]; k < part.high[2]; ++k)
      for (std::int64_t j = part.low[1]; j < part.high[1]; ++j)
        for (std::int64_t i = part.low[0]; i < part.high[0]; ++i)
          values[Slot(leaf, i, j, k)] = value;
  }

  // The crossings behind the upper bounds of the point's neighbours below it
  // along each axis, where they were searched already: by the 1-Lipschitz
  // rule the point is at most their distance plus a voxel from them, and a
  // crossing is often nearer than its own search's.
  std::size_t NeighbourCrossings(const Block& leaf, const std::array<std::int64_t, 3>& index,
                                 ZeroBracket* near) const {
    const std::size_t slot = Slot(leaf, index[0], index[1], index[2]);
    const std::size_t step[3] = {1, kLeafSide, kLeafSide * kLeafSide};
    std::size_t count = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      if (index[a] > leaf.low[a] && known_[slot - step[a]])
        near[count++] = brackets_[slot - step[a]];
    }
    return count;
  }

  void SearchBlock(const Block& leaf, const Block& part, float* values, Tally& tally) {
    const double background = band_.background;
    for (std::int64_t k = part.low[2]; k < part.high[2]; ++k) {
      for (std::int64_t j = part.low[1]; j < part.high[1]; ++j) {
        for (std::int64_t i = part.low[0]; i < part.high[0]; ++i) {
          const Vec3 p = band_.grid.Point(i, j, k);
          if (prunes_ && voxels_.DistanceBelow(p) >= background) {
            // Every voxel that may hold a zero is beyond the band: no search.
            ++counts_.values;
            const bool inside = IsInside(request_.field->Value(p.x, p.y, p.z));
            values[Slot(leaf, i, j, k)] = static_cast<float>(inside ? -background : background);
            continue;
          }
          const std::size_t slot = Slot(leaf, i, j, k);
          ZeroBracket near[3];
          const std::size_t count = NeighbourCrossings(leaf, {i, j, k}, near);
          const CertifiedDistance found =
              search_.Find(p, crossings_.Nearest(*request_.field, p, band_.tolerance),
                           std::span<const ZeroBracket>(near, count));
          known_[slot] = std::isfinite(found.upper);
          if (known_[slot]) brackets_[slot] = search_.Bracket();
          ++tally.searched;
          tally.Count(found, background);
          const auto value = static_cast<float>(CappedSignedDistance(found, background));
          if (std::fabs(value) < static_cast<float>(background)) ++tally.band_points;
          values[Slot(leaf, i, j, k)] = value;
        }
      }
    }
  }

  const NarrowBandRequest& request_;
  const NarrowBand& band_;
  PointSearch search_;
  // The leaf's voxels that may hold a zero, within reach_ voxels of it (when
  // prunes_), and its crossed grid edges.
  const std::int64_t reach_;
  const bool prunes_;
  LeafVoxels voxels_;
  LeafCrossings crossings_;
  // Per point of the leaf searched so far, the crossing behind its upper bound.
  std::array<ZeroBracket, kLeafPoints> brackets_;
  std::array<bool, kLeafPoints> known_;
  EvaluationCounts counts_;
};

std::array<std::int64_t, 3> LeafOf(const NarrowBand& band, std::int64_t n) {
  return {n % band.leaves[0], (n / band.leaves[0]) % band.leaves[1],
          n / (band.leaves[0] * band.leaves[1])};
}

// First phase: one enclosure per leaf marks the leaves wholly beyond the
// band (outside or inside); the others are left to fill.
void MarkLeavesBeyond(const NarrowBandRequest& request, int workers, const WorkControl& control,
                      NarrowBand& band) {
  const std::int64_t leaf_count = band.leaves[0] * band.leaves[1] * band.leaves[2];
  band.leaf_slot.assign(static_cast<std::size_t>(leaf_count), kMayMeet);
  std::vector<EvaluationCounts> counts(static_cast<std::size_t>(workers));
  WorkTracker tracker(control, static_cast<std::uint64_t>(leaf_count));
  ParallelFor(leaf_count, workers, [&](std::int64_t n, int worker) {
    const auto leaf = LeafOf(band, n);
    Block block;
    for (std::size_t a = 0; a < 3; ++a) {
      block.low[a] = leaf[a] * kLeafSide;
      block.high[a] = std::min(block.low[a] + kLeafSide, band.grid.counts[a]);
    }
    const int beyond = BeyondBand(*request.field, band.grid, block, band.background,
                                  counts[static_cast<std::size_t>(worker)]);
    band.leaf_slot[static_cast<std::size_t>(n)] =
        beyond > 0 ? NarrowBand::kOutsideLeaf : (beyond < 0 ? NarrowBand::kInsideLeaf : kMayMeet);
    tracker.Advance();
  });
  for (const EvaluationCounts& part : counts) band.evaluations += part;
}

// Second phase: the values of the leaves left, their memory checked before
// it is allocated; returns those leaves' indices in slot order.
std::vector<std::int64_t> AllocateMeetingLeaves(NarrowBand& band) {
  std::uint64_t meeting = 0;
  for (const std::int32_t slot : band.leaf_slot) meeting += slot == kMayMeet;
  CheckMemory(meeting * (kLeafPoints * sizeof(float) + sizeof(std::int64_t)),
              "a narrow band of " + std::to_string(meeting) + " leaves");
  std::vector<std::int64_t> filled;
  filled.reserve(meeting);
  for (std::size_t n = 0; n < band.leaf_slot.size(); ++n) {
    if (band.leaf_slot[n] == kMayMeet) {
      band.leaf_slot[n] = static_cast<std::int32_t>(filled.size());
      filled.push_back(static_cast<std::int64_t>(n));
    }
  }
  band.values.resize(filled.size() * static_cast<std::size_t>(kLeafPoints));
  return filled;
}

// Third phase: each leaf left filled by one worker's LeafFiller, and the
// workers' tallies gathered.
void FillMeetingLeaves(const NarrowBandRequest& request, int workers,
                       const std::vector<std::int64_t>& filled, const WorkControl& control,
                       NarrowBand& band) {
  SearchGoal goal;
  goal.tolerance = band.tolerance;
  goal.cap = band.background;
  goal.work_limit = request.work_limit > 0 ? request.work_limit : kDefaultBandWorkLimit;
  std::vector<std::unique_ptr<LeafFiller>> fillers(static_cast<std::size_t>(workers));
  std::vector<Tally> tallies(static_cast<std::size_t>(workers));
  WorkTracker tracker(control, filled.size());
  ParallelFor(static_cast<std::int64_t>(filled.size()), workers, [&](std::int64_t n, int worker) {
    tracker.CheckCancelled();
    auto& filler = fillers[static_cast<std::size_t>(worker)];
    if (!filler) filler = std::make_unique<LeafFiller>(request, band, goal);
    filler->Fill(LeafOf(band, filled[static_cast<std::size_t>(n)]),
                 band.values.data() + static_cast<std::size_t>(n) * kLeafPoints,
                 tallies[static_cast<std::size_t>(worker)]);
    tracker.Advance();
  });
  tracker.Finish();
  for (const auto& filler : fillers) {
    if (!filler) continue;
    band.evaluations += filler->Counts();
    band.evaluations += filler->SearchCounts();
  }
  for (const Tally& tally : tallies) {
    band += tally;
    band.band_points += tally.band_points;
    band.searched += tally.searched;
  }
}

}  // namespace

float NarrowBand::Value(std::int64_t i, std::int64_t j, std::int64_t k) const {
  const std::int64_t li = i / kLeafSide, lj = j / kLeafSide, lk = k / kLeafSide;
  const std::int32_t slot =
      leaf_slot[static_cast<std::size_t>(li + leaves[0] * (lj + leaves[1] * lk))];
  if (slot == kOutsideLeaf) return static_cast<float>(background);
  if (slot == kInsideLeaf) return static_cast<float>(-background);
  const std::int64_t at =
      (i - li * kLeafSide) + kLeafSide * ((j - lj * kLeafSide) + kLeafSide * (k - lk * kLeafSide));
  return values[static_cast<std::size_t>(slot) * kLeafPoints + static_cast<std::size_t>(at)];
}

void CheckNarrowBandRequest(const NarrowBandRequest& request) {
  if (request.field == nullptr || !request.field->HasEnclosures()) {
    throw UsageError("narrow bands need a field with enclosures (not a loaded library)");
  }
  CheckSampleGrid(request.grid);
  if (request.half_width < 1) throw UsageError("band half-width must be at least 1 voxel");
  const Box3 region = SearchRegion(request.grid, request.half_width * request.grid.spacing);
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(region.min[a]) || !std::isfinite(region.max[a]) ||
        !std::isfinite(region.Side(a))) {
      throw UsageError("band reaches beyond the finite numbers");
    }
  }
  if (!(request.tolerance >= 0.0) || !std::isfinite(request.tolerance)) {
    throw UsageError("band tolerance must be a finite number from 0 up (0: the default)");
  }
  const auto leaves = LeafCounts(request.grid);
  const double leaf_count = static_cast<double>(leaves[0]) * static_cast<double>(leaves[1]) *
                            static_cast<double>(leaves[2]);
  if (!(leaf_count < 0x1p31)) {
    throw UsageError("band grid has too many leaves (" + std::to_string(leaf_count) + ")");
  }
  CheckMemory(static_cast<std::uint64_t>(leaf_count) * sizeof(std::int32_t),
              "the band's leaf table");
}

NarrowBand ComputeNarrowBand(const NarrowBandRequest& request, const WorkControl& work) {
  CheckNarrowBandRequest(request);
  const auto start = std::chrono::steady_clock::now();
  NarrowBand band;
  band.grid = request.grid;
  band.background = request.half_width * request.grid.spacing;
  band.tolerance =
      request.tolerance > 0.0 ? request.tolerance : kDefaultBandTolerance * request.grid.spacing;
  band.leaves = LeafCounts(request.grid);
  const int workers = ResolveThreads(request.threads);
  MarkLeavesBeyond(request, workers, ScaledControl(work, 0.0, kFirstPassShare), band);
  const std::vector<std::int64_t> filled = AllocateMeetingLeaves(band);
  FillMeetingLeaves(request, workers, filled,
                    ScaledControl(work, kFirstPassShare, 1.0 - kFirstPassShare), band);
  band.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return band;
}

}  // namespace zembra::toolkit::distance
