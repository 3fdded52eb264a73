/*
 * Fills one brick's table of field values and tests its cells for surface. Both batch routes, the
 * queued points and the cells' lattices, gather indices in the shared pending list and end in
 * EvaluatePending, which makes one field call and marks the points sampled. The memory outlives
 * the brick, so the constructor must reset the marks before a value is asked for.
 */
#include "toolkit/mesh/brick_sampler.h"

#include <algorithm>

namespace zembra::toolkit::mesh {

BrickSampler::BrickSampler(const ClippedField& field, const Grid& grid,
                           const std::array<std::int64_t, 3>& brick, SampleMemory& memory,
                           EvaluationCounts& counts, std::uint64_t& cells_visited)
    : field_(field), grid_(grid), memory_(memory), counts_(counts), cells_visited_(cells_visited) {
  for (int a = 0; a < 3; ++a) {
    lo_[a] = brick[a] * kBrick;
    // The grid's last brick may be cut short: were kBrick 16, a grid of 40 cells would give brick
    // 2 the start 32 and size 8.
    size_[a] = static_cast<int>(std::min<std::int64_t>(kBrick, grid.cells[a] - lo_[a]));
  }
  // The previous brick's points back to unknown: one by one where it
  // sampled few (an adaptive octree's bricks), else all at once.
  if (memory_.touched.size() * 8 < memory_.known.size()) {
    for (const int index : memory_.touched) memory_.known[index] = 0;
  } else {
    std::fill(memory_.known.begin(), memory_.known.end(), 0);
  }
  // Cleared only after the loop above has read it. Old values can stay, as CornerValue returns one
  // only once its mark is 1.
  memory_.touched.clear();
  memory_.queued.clear();
}

void BrickSampler::SampleQueued() {
  memory_.pending.clear();
  // A queued point sampled on its own since (CornerValue) is known already.
  for (const int index : memory_.queued) {
    if (memory_.known[index] == SampleMemory::kQueued) memory_.pending.push_back(index);
  }
  memory_.queued.clear();
  EvaluatePending();
}

void BrickSampler::SampleLattices(const CellAt* cells, std::size_t n) {
  memory_.pending.clear();
  for (std::size_t c = 0; c < n; ++c) {
    // Half the cell's size, hence levels from 1 up: a level 2 cell at i = 4 takes points 4, 6 and
    // 8.
    const int step = 1 << (cells[c].level - 1);
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
          const int index =
              PointIndex(cells[c].i + x * step, cells[c].j + y * step, cells[c].k + z * step);
          const std::uint8_t known = memory_.known[index];
          // Neighbouring cells share points, and the pending mark keeps a shared one from being
          // added twice. A queued point is taken here too; SampleQueued then finds it marked 1 and
          // passes over it.
          if (known == 1 || known == SampleMemory::kPending) continue;
          Mark(index, SampleMemory::kPending);
          memory_.pending.push_back(index);
        }
      }
    }
  }
  EvaluatePending();
}

bool BrickSampler::MayHoldSurface(int level, int i, int j, int k) {
  ++cells_visited_;
  if (!field_.HasEnclosures()) return true;
  const int size = 1 << level;
  const Interval range =
      field_.Enclose(PointAt(i, j, k), PointAt(i + size, j + size, k + size), counts_);
  return !(range.AllPositive() || range.AllNegative());
}

void BrickSampler::MayHoldSurface(const CellAt* cells, std::size_t n, std::uint8_t* held) {
  cells_visited_ += n;
  if (!field_.HasEnclosures()) {
    std::fill_n(held, n, 1);
    return;
  }
  memory_.bx.resize(n), memory_.by.resize(n), memory_.bz.resize(n), memory_.enclosures.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    const CellAt& cell = cells[c];
    const int size = 1 << cell.level;
    const Vec3 low = PointAt(cell.i, cell.j, cell.k);
    const Vec3 high = PointAt(cell.i + size, cell.j + size, cell.k + size);
    memory_.bx[c] = Interval(low[0], high[0]);
    memory_.by[c] = Interval(low[1], high[1]);
    memory_.bz[c] = Interval(low[2], high[2]);
  }
  field_.EncloseBoxes(n, memory_.bx.data(), memory_.by.data(), memory_.bz.data(),
                      memory_.enclosures.data(), counts_);
  for (std::size_t c = 0; c < n; ++c) {
    const Interval& range = memory_.enclosures[c];
    held[c] = !(range.AllPositive() || range.AllNegative());
  }
}

void BrickSampler::EvaluatePending() {
  constexpr int S = SampleMemory::kSpan;
  const std::size_t n = memory_.pending.size();
  if (n == 0) return;
  memory_.xs.resize(n), memory_.ys.resize(n), memory_.zs.resize(n), memory_.out.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    const int index = memory_.pending[p];
    // Undoes PointIndex: were S 19, index 1102 would give 0, 1 and 3, less one each the point (−1,
    // 0, 2).
    const Vec3 point = PointAt(index % S - 1, (index / S) % S - 1, index / (S * S) - 1);
    memory_.xs[p] = point[0], memory_.ys[p] = point[1], memory_.zs[p] = point[2];
  }
  field_.Values(memory_.xs.data(), memory_.ys.data(), memory_.zs.data(), n, memory_.out.data(),
                counts_);
  for (std::size_t p = 0; p < n; ++p) {
    memory_.values[memory_.pending[p]] = memory_.out[p];
    // These points left 0 when they were queued or gathered, so Mark does not list them in touched
    // again.
    Mark(memory_.pending[p], 1);
  }
}

}  // namespace zembra::toolkit::mesh
