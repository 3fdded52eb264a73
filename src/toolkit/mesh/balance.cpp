#include "toolkit/mesh/balance.h"

#include <algorithm>
#include <array>
#include <utility>

#include "toolkit/core/parallel.h"
#include "toolkit/mesh/octree_builder.h"

namespace zembra::toolkit::mesh {

namespace {

// The cells next to a leaf of `size` cells from `low` across each of its
// faces and edges: one for each. A leaf coarser than it that holds one of
// them holds the whole face slab or edge column there (both are aligned to
// the leaf's size, and so is the coarser leaf), so the one cell tells.
template <class Visit>
void ForFaceAndEdgeNeighbours(const std::array<std::int64_t, 3>& low, std::int64_t size,
                              const Visit& visit) {
  const auto step = [&](int axis, int side) { return side ? low[axis] + size : low[axis] - 1; };
  for (int n = 0; n < 3; ++n) {
    for (int side = 0; side < 2; ++side) {
      std::array<std::int64_t, 3> cell = low;
      cell[n] = step(n, side);
      visit(cell);
    }
  }
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (int q = 0; q < 4; ++q) {
      std::array<std::int64_t, 3> cell = low;
      cell[u] = step(u, q & 1);
      cell[v] = step(v, q >> 1);
      visit(cell);
    }
  }
}

// One brick in a round of balancing: the leaves to look from (every leaf,
// or those with these Morton codes, ascending), what they found, which of
// them found any, and the brick's own leaves to split with their codes.
struct BrickRound {
  bool every_leaf = true;
  std::vector<Morton> sources;
  std::vector<LeafSlot> found;
  std::vector<Morton> marking;
  std::vector<std::uint32_t> split;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> split_codes;  // [first, end) of each
};

// Looks from the source leaves of the `active` bricks for the leaves they
// make unbalanced, in parallel, and gathers each brick's to split, in brick
// order; returns the bricks with leaves to split.
std::vector<std::uint32_t> FindUnbalanced(const std::vector<BrickResult>& bricks,
                                          const LeafIndex& index,
                                          const std::vector<std::uint32_t>& active, int threads,
                                          std::vector<BrickRound>& rounds,
                                          const WorkTracker& tracker) {
  ParallelForRuns(static_cast<std::int64_t>(active.size()), threads, [&](std::int64_t a, int) {
    const std::uint32_t b = active[static_cast<std::size_t>(a)];
    const BrickResult& brick = bricks[b];
    BrickRound& round = rounds[b];
    round.found.clear(), round.marking.clear();
    tracker.CheckCancelled();
    const auto look_from = [&](const Leaf& leaf) {
      if (CoarseNeighbours(index, bricks, brick, leaf, round.found)) {
        round.marking.push_back(leaf.morton);
      }
    };
    if (round.every_leaf) {
      for (const Leaf& leaf : brick.leaves) look_from(leaf);
      return;
    }
    auto at = brick.leaves.begin();
    for (const Morton code : round.sources) {
      at = std::lower_bound(at, brick.leaves.end(), code,
                            [](const Leaf& leaf, Morton wanted) { return leaf.morton < wanted; });
      if (at != brick.leaves.end() && at->morton == code) look_from(*at);
    }
  });
  std::vector<std::uint32_t> splitting;
  for (const std::uint32_t b : active) {
    for (const LeafSlot& slot : rounds[b].found) {
      std::vector<std::uint32_t>& split = rounds[slot.brick].split;
      if (split.empty()) splitting.push_back(slot.brick);
      split.push_back(slot.leaf);
    }
  }
  return splitting;
}

// Splits the brick's leaves marked this round (in ascending order, each
// once), noting their Morton codes.
void SplitMarked(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                 Scratch& scratch, BrickResult& brick, BrickRound& round) {
  std::sort(round.split.begin(), round.split.end());
  round.split.erase(std::unique(round.split.begin(), round.split.end()), round.split.end());
  for (const std::uint32_t n : round.split) {
    const Leaf& leaf = brick.leaves[n];
    round.split_codes.emplace_back(leaf.morton, leaf.morton + (1u << (3 * leaf.level)));
  }
  SplitLeaves(field, grid, settings, round.split, scratch, brick);
  round.split.clear();
}

// The next round's sources in a brick: the leaves that marked a leaf split,
// and every leaf the brick's splits made.
void NextSources(const BrickResult& brick, BrickRound& round) {
  round.every_leaf = false;
  round.sources.swap(round.marking);
  round.marking.clear();
  for (const auto& [first, end] : round.split_codes) {
    auto at = std::lower_bound(
        brick.leaves.begin(), brick.leaves.end(), first,
        [](const Leaf& leaf, std::uint32_t wanted) { return leaf.morton < wanted; });
    for (; at != brick.leaves.end() && at->morton < end; ++at) round.sources.push_back(at->morton);
  }
  round.split_codes.clear();
  std::sort(round.sources.begin(), round.sources.end());
  round.sources.erase(std::unique(round.sources.begin(), round.sources.end()), round.sources.end());
}

// Orders the bricks so that those with the most to rebuild come first (the
// surface of a split leaf grows as 4 to its level): the threads then end
// together. Each brick's result depends on it alone, not on the order.
void LargestSplitsFirst(const std::vector<BrickResult>& bricks,
                        const std::vector<BrickRound>& rounds, std::vector<std::uint32_t>& order) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> weighted;
  weighted.reserve(order.size());
  for (const std::uint32_t b : order) {
    std::uint64_t weight = 0;
    for (const std::uint32_t n : rounds[b].split)
      weight += std::uint64_t{1} << (2 * bricks[b].leaves[n].level);
    weighted.emplace_back(weight, b);
  }
  std::stable_sort(weighted.begin(), weighted.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = weighted[n].second;
}

}  // namespace

bool CoarseNeighbours(const LeafIndex& index, const std::vector<BrickResult>& bricks,
                      const BrickResult& brick, const Leaf& leaf, std::vector<LeafSlot>& coarse) {
  static_assert(BrickResult::kLeafBlockLevels <= 2, "a leaf two levels coarser spans blocks");
  if (leaf.level + 2 > kBrickLevels) return false;  // nothing is two levels coarser
  const auto& at = brick.brick;
  bool any = false;
  ForFaceAndEdgeNeighbours(
      KeyCell(leaf.key), std::int64_t{1} << leaf.level,
      [&](const std::array<std::int64_t, 3>& cell) {
        if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0) return;
        const std::int64_t b[3] = {cell[0] / kBrick, cell[1] / kBrick, cell[2] / kBrick};
        // Most neighbours lie in the leaf's own brick: no lookup for those.
        const BrickResult* near_brick = b[0] == at[0] && b[1] == at[1] && b[2] == at[2]
                                            ? &brick
                                            : index.Brick(b[0], b[1], b[2]);
        if (near_brick == nullptr) return;
        const Leaf* near = near_brick->BlockLeafAt(static_cast<int>(cell[0] % kBrick),
                                                   static_cast<int>(cell[1] % kBrick),
                                                   static_cast<int>(cell[2] % kBrick));
        if (near == nullptr || near->level < leaf.level + 2) return;
        coarse.push_back({static_cast<std::uint32_t>(near_brick - bricks.data()),
                          static_cast<std::uint32_t>(near - near_brick->leaves.data())});
        any = true;
      });
  return any;
}

void BalanceOctrees(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                    int threads, WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                    const WorkTracker& tracker, BalanceScope* scope) {
  std::vector<BrickRound> rounds(bricks.size());
  const LeafIndex index(bricks);  // finds bricks by place, then their leaves as they are
  // The bricks with leaves to look from: every brick at first (or those
  // with sources), then those that split or marked a leaf split, in brick order.
  std::vector<std::uint32_t> active;
  const bool from_sources = scope != nullptr && !scope->sources.empty();
  for (std::uint32_t b = 0; b < bricks.size(); ++b) {
    if (!from_sources) {
      active.push_back(b);
    } else if (!scope->sources[b].empty()) {
      rounds[b].every_leaf = false;
      rounds[b].sources = scope->sources[b];
      active.push_back(b);
    }
  }
  if (scope != nullptr) scope->split.assign(bricks.size(), 0);
  for (;;) {
    const std::vector<std::uint32_t> splitting =
        FindUnbalanced(bricks, index, active, threads, rounds, tracker);
    if (splitting.empty()) return;
    if (scope != nullptr) {
      for (const std::uint32_t b : splitting) scope->split[b] = 1;
    }
    std::vector<std::uint32_t> order = splitting;
    LargestSplitsFirst(bricks, rounds, order);
    ParallelFor(static_cast<std::int64_t>(order.size()), threads, [&](std::int64_t n, int worker) {
      const std::uint32_t b = order[static_cast<std::size_t>(n)];
      tracker.CheckCancelled();
      SplitMarked(field, grid, settings, scratch[worker], bricks[b], rounds[b]);
    });
    std::vector<std::uint32_t> touched = active;
    touched.insert(touched.end(), splitting.begin(), splitting.end());
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    ParallelForRuns(static_cast<std::int64_t>(touched.size()), threads, [&](std::int64_t t, int) {
      const std::uint32_t b = touched[static_cast<std::size_t>(t)];
      NextSources(bricks[b], rounds[b]);
    });
    active.clear();
    for (const std::uint32_t b : touched) {
      if (!rounds[b].sources.empty()) active.push_back(b);
    }
    std::sort(active.begin(), active.end());
  }
}

}  // namespace zembra::toolkit::mesh
