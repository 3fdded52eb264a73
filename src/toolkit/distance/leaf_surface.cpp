/*
 * Finds what the points of one block share. Find encloses coarse blocks of voxels, then the single
 * voxels of those that may hold a zero, and DistanceBelow scans the voxels left. Sample evaluates
 * the grid points and records the edges whose ends differ, and Nearest proves a crossing on one
 * when first asked. Find and Sample must run before their queries; each replaces its earlier
 * results while the counts keep growing.
 */
#include "toolkit/distance/leaf_surface.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/inside.h"
#include "toolkit/distance/clearance.h"

namespace zembra::toolkit::distance {

namespace {

constexpr std::int64_t kCoarse = 4;  // voxels a side of the first level's blocks

// A NaN end proves nothing, so such a box is kept: dropping it could make the lower bound too
// large.
bool MayHoldZero(const Interval& e) {
  return std::isnan(e.lo) || std::isnan(e.hi) || e.ContainsZero();
}

}  // namespace

// Leaves the enclosure of boxes[n] in found_[n], overwriting the previous batch, so Find reads the
// coarse results before it encloses the candidates.
void LeafVoxels::Enclose(const FieldSource& field, const std::vector<Box3>& boxes) {
  x_.clear(), y_.clear(), z_.clear();
  for (const Box3& box : boxes) {
    x_.push_back({box.min[0], box.max[0]});
    y_.push_back({box.min[1], box.max[1]});
    z_.push_back({box.min[2], box.max[2]});
  }
  found_.resize(boxes.size());
  counts_.enclosures += boxes.size();
  field.EncloseBoxes(boxes.size(), x_.data(), y_.data(), z_.data(), found_.data());
}

void LeafVoxels::Find(const FieldSource& field, const SampleGrid& grid, const Block& block,
                      std::int64_t grow) {
  // Voxel v along an axis spans grid indices v and v + 1; the voxels taken
  // are [low, end) per axis.
  std::array<std::int64_t, 3> low, end;
  for (std::size_t a = 0; a < 3; ++a) {
    // For points [8, 16) and grow 4, low is 4 and end is 19: voxels 4 to 18. At the grid's rim the
    // indices run outside the grid, and coordinates are asked for there too.
    low[a] = block.low[a] - grow;
    end[a] = block.high[a] - 1 + grow;
  }
  // The box of `side` voxels a side from voxel `first` (cut at `end`).
  const auto box_of = [&](const std::array<std::int64_t, 3>& first, std::int64_t side) {
    Box3 box;
    for (int a = 0; a < 3; ++a) {
      const auto axis = static_cast<std::size_t>(a);
      box.min[a] = grid.Coordinate(a, first[axis]);
      // Without the cut the last coarse block would reach past the voxels taken: from voxel 16
      // with end 19 it spans 3 voxels, not 4.
      box.max[a] = grid.Coordinate(a, std::min(first[axis] + side, end[axis]));
    }
    return box;
  };
  firsts_.clear(), blocks_.clear();
  for (std::int64_t k = low[2]; k < end[2]; k += kCoarse)
    for (std::int64_t j = low[1]; j < end[1]; j += kCoarse)
      for (std::int64_t i = low[0]; i < end[0]; i += kCoarse) {
        firsts_.push_back({i, j, k});
        blocks_.push_back(box_of(firsts_.back(), kCoarse));
      }
  Enclose(field, blocks_);
  candidates_.clear();
  for (std::size_t n = 0; n < blocks_.size(); ++n) {
    if (!MayHoldZero(found_[n])) continue;
    const auto& first = firsts_[n];
    for (std::int64_t k = first[2]; k < std::min(first[2] + kCoarse, end[2]); ++k)
      for (std::int64_t j = first[1]; j < std::min(first[1] + kCoarse, end[1]); ++j)
        for (std::int64_t i = first[0]; i < std::min(first[0] + kCoarse, end[0]); ++i)
          candidates_.push_back(box_of({i, j, k}, 1));
  }
  Enclose(field, candidates_);
  voxels_.clear();
  for (std::size_t n = 0; n < candidates_.size(); ++n) {
    if (MayHoldZero(found_[n])) voxels_.push_back(candidates_[n]);
  }
}

double LeafVoxels::DistanceBelow(const Vec3& p) const {
  double nearest = INFINITY;
  for (const Box3& voxel : voxels_) nearest = std::min(nearest, BoxDistanceBelow(p, voxel));
  return nearest;
}

void LeafCrossings::Sample(const FieldSource& field, const SampleGrid& grid, const Block& block,
                           std::int64_t grow) {
  std::array<std::int64_t, 3> n;
  // Counts points, not voxels: 8 points grown by 4 give 16 an axis.
  for (std::size_t a = 0; a < 3; ++a) n[a] = block.high[a] - block.low[a] + 2 * grow;
  x_.clear(), y_.clear(), z_.clear();
  for (std::int64_t k = 0; k < n[2]; ++k)
    for (std::int64_t j = 0; j < n[1]; ++j)
      for (std::int64_t i = 0; i < n[0]; ++i) {
        x_.push_back(grid.Coordinate(0, block.low[0] - grow + i));
        y_.push_back(grid.Coordinate(1, block.low[1] - grow + j));
        z_.push_back(grid.Coordinate(2, block.low[2] - grow + k));
      }
  values_.resize(x_.size());
  field.Values(x_.data(), y_.data(), z_.data(), x_.size(), values_.data());
  counts_.values += x_.size();
  edges_.clear();
  const std::int64_t step[3] = {1, n[0], n[0] * n[1]};
  for (std::int64_t k = 0; k < n[2]; ++k)
    for (std::int64_t j = 0; j < n[1]; ++j)
      for (std::int64_t i = 0; i < n[0]; ++i) {
        const std::int64_t at = i + n[0] * (j + n[1] * k);
        const std::int64_t index[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) {
          // Each edge is visited from its lower end only, so it is recorded once, and the last
          // point along an axis starts none.
          if (index[a] + 1 >= n[static_cast<std::size_t>(a)]) continue;
          const auto u = static_cast<std::size_t>(at), v = static_cast<std::size_t>(at + step[a]);
          // An edge the surface crosses twice has ends that agree, and is not recorded.
          if (IsInside(values_[u]) == IsInside(values_[v])) continue;
          edges_.push_back({{x_[u], y_[u], z_[u]}, {x_[v], y_[v], z_[v]}, kUntried, {}});
        }
      }
}

// The pointer returned points into edges_, so it holds only until the next Sample.
const ZeroBracket* LeafCrossings::Nearest(const FieldSource& field, const Vec3& p,
                                          double tolerance) {
  Edge* best = nullptr;
  double best_sq = INFINITY;
  for (Edge& edge : edges_) {
    const Vec3 d = (edge.a + edge.b) * 0.5 - p;
    const double sq = Dot(d, d);
    // On a tie the first edge recorded stays, which keeps the choice the same from run to run.
    if (sq < best_sq) best_sq = sq, best = &edge;
  }
  if (best == nullptr) return nullptr;
  // Failure is remembered as well: an unproven edge is not bisected again, and the next nearest
  // edge is not tried in its place. The tolerance of the first call settles the crossing for later
  // ones.
  if (best->state == kUntried) {
    best->state = BracketZeroOnSegment(field, best->a, best->b, tolerance, counts_, best->crossing)
                      ? kProven
                      : kUnproven;
  }
  return best->state == kProven ? &best->crossing : nullptr;
}

}  // namespace zembra::toolkit::distance
