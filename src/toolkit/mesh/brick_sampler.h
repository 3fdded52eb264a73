// The field at one brick's grid points, each sampled once: one by one where
// the octree asks as it goes, in batches where it can say ahead which it
// needs (a batch evaluator is fastest over long runs); and the enclosure
// test that prunes the brick's cells. Points are brick-local grid indices,
// from −1 to kBrick + 1 on each axis.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/grid.h"

namespace zembra::toolkit::mesh {

/// The sampler's per-thread memory, reused from brick to brick.
struct SampleMemory {
  static constexpr int kSpan = kBrick + 3;     // points from −1 to kBrick + 1
  static constexpr std::uint8_t kQueued = 2;   // a value wanted in the next batch
  static constexpr std::uint8_t kPending = 3;  // a value in the batch being gathered

  std::vector<double> values = std::vector<double>(kSpan * kSpan * kSpan);
  std::vector<std::uint8_t> known =
      std::vector<std::uint8_t>(kSpan * kSpan * kSpan);  // 1 sampled, kQueued, 0 neither
  std::vector<int> touched;  // indices whose `known` left 0, for the next brick to reset
  std::vector<int> queued;   // indices queued since the last SampleQueued
  std::vector<int> pending;
  std::vector<double> xs, ys, zs, out;
  std::vector<Interval> bx, by, bz, enclosures;  // a batch of cells' boxes
};

/// A cell of 2^level grid cells from brick-local indices (i, j, k).
struct CellAt {
  int level, i, j, k;
};

/// The brick's place on the grid and its sampled values. Evaluations are
/// counted in `counts`, enclosure tests in `cells_visited`.
class BrickSampler {
 public:
  /// Starts on the brick at `brick` (brick indices) with no value known.
  BrickSampler(const ClippedField& field, const Grid& grid,
               const std::array<std::int64_t, 3>& brick, SampleMemory& memory,
               EvaluationCounts& counts, std::uint64_t& cells_visited);

  /// True when the cell from (i, j, k) lies past the grid's last cell:
  /// wholly outside the box, where the clipped field is outside, so it holds
  /// no surface and hides none.
  bool BeyondGrid(int i, int j, int k) const {
    return i >= size_[0] || j >= size_[1] || k >= size_[2];
  }
  /// The brick's cells inside the grid along `axis`.
  int Size(int axis) const { return size_[axis]; }

  /// The grid indices of (i, j, k).
  std::array<std::int64_t, 3> GlobalCell(int i, int j, int k) const {
    return {lo_[0] + i, lo_[1] + j, lo_[2] + k};
  }
  Key KeyOf(int i, int j, int k) const { return CellKey(lo_[0] + i, lo_[1] + j, lo_[2] + k); }

  Vec3 PointAt(int i, int j, int k) const {
    return {grid_.Coordinate(0, lo_[0] + i), grid_.Coordinate(1, lo_[1] + j),
            grid_.Coordinate(2, lo_[2] + k)};
  }

  double CornerValue(int i, int j, int k) {
    const int index = PointIndex(i, j, k);
    if (memory_.known[index] != 1) {
      memory_.values[index] = field_.Value(PointAt(i, j, k), counts_);
      Mark(index, 1);
    }
    return memory_.values[index];
  }

  bool Inside(int i, int j, int k) { return IsInside(CornerValue(i, j, k)); }

  unsigned CornerMask(int i, int j, int k) {
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) {
      if (Inside(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1))) mask |= 1u << c;
    }
    return mask;
  }

  /// The mask of a cell whose corners are all sampled: no branch on the
  /// signs, which are as good as random.
  unsigned SampledMask(int i, int j, int k) const {
    constexpr int S = SampleMemory::kSpan;
    constexpr int kOffsets[8] = {0, 1, S, S + 1, S * S, S * S + 1, S * S + S, S * S + S + 1};
    const double* base = &memory_.values[PointIndex(i, j, k)];
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) mask |= static_cast<unsigned>(IsInside(base[kOffsets[c]])) << c;
    return mask;
  }

  /// Asks for the value at (i, j, k) in the next SampleQueued.
  void Queue(int i, int j, int k) {
    const int index = PointIndex(i, j, k);
    if (memory_.known[index] == 0) {
      Mark(index, SampleMemory::kQueued);
      memory_.queued.push_back(index);
    }
  }

  /// Every queued point in one call.
  void SampleQueued();

  /// The values not yet known on the lattices of the n cells (of levels
  /// ≥ 1): each cell's children's corners, 3 × 3 × 3 points, in one call.
  void SampleLattices(const CellAt* cells, std::size_t n);

  /// False when the enclosure of the cell of 2^level cells at (i, j, k)
  /// excludes zero.
  bool MayHoldSurface(int level, int i, int j, int k);

  /// MayHoldSurface for each of the n cells, into held[c], in one call of
  /// the field.
  void MayHoldSurface(const CellAt* cells, std::size_t n, std::uint8_t* held);

 private:
  static int PointIndex(int i, int j, int k) {
    return ((k + 1) * SampleMemory::kSpan + (j + 1)) * SampleMemory::kSpan + (i + 1);
  }

  // Sets the point's state, noting the points that leave 0.
  void Mark(int index, std::uint8_t state) {
    std::uint8_t& known = memory_.known[index];
    if (known == 0) memory_.touched.push_back(index);
    known = state;
  }

  // The values at the points of memory_.pending, in one call.
  void EvaluatePending();

  const ClippedField& field_;
  const Grid& grid_;
  SampleMemory& memory_;
  EvaluationCounts& counts_;
  std::uint64_t& cells_visited_;
  std::array<std::int64_t, 3> lo_;
  std::array<int, 3> size_;
};

}  // namespace zembra::toolkit::mesh
