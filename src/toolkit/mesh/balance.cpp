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
  std::vector<std::uint16_t> sources;
  std::vector<LeafSlot> found;
  std::vector<std::uint16_t> marking;
  std::vector<std::uint32_t> split;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> split_codes;  // [first, end) of each
};

// Looks from the round's source leaves of every brick for the leaves they
// make unbalanced, in parallel, and gathers each brick's to split, in brick
// order.
void FindUnbalanced(const std::vector<BrickResult>& bricks, const LeafIndex& index, int threads,
                    std::vector<BrickRound>& rounds, const WorkTracker& tracker) {
  const std::int64_t count = static_cast<std::int64_t>(bricks.size());
  ParallelFor(count, threads, [&](std::int64_t b, int) {
    const BrickResult& brick = bricks[static_cast<std::size_t>(b)];
    BrickRound& round = rounds[static_cast<std::size_t>(b)];
    round.found.clear(), round.marking.clear();
    if (!round.every_leaf && round.sources.empty()) return;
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
    for (const std::uint16_t code : round.sources) {
      at = std::lower_bound(
          at, brick.leaves.end(), code,
          [](const Leaf& leaf, std::uint16_t wanted) { return leaf.morton < wanted; });
      if (at != brick.leaves.end() && at->morton == code) look_from(*at);
    }
  });
  for (BrickRound& round : rounds) round.split.clear();
  for (const BrickRound& round : rounds) {
    for (const LeafSlot& slot : round.found) rounds[slot.brick].split.push_back(slot.leaf);
  }
}

// The next round's sources in a brick: the leaves that marked a leaf split,
// and every leaf the brick's splits made.
void NextSources(const BrickResult& brick, BrickRound& round) {
  round.every_leaf = false;
  round.sources = round.marking;
  for (const auto& [first, end] : round.split_codes) {
    auto at = std::lower_bound(
        brick.leaves.begin(), brick.leaves.end(), first,
        [](const Leaf& leaf, std::uint32_t wanted) { return leaf.morton < wanted; });
    for (; at != brick.leaves.end() && at->morton < end; ++at) round.sources.push_back(at->morton);
  }
  std::sort(round.sources.begin(), round.sources.end());
  round.sources.erase(std::unique(round.sources.begin(), round.sources.end()), round.sources.end());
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
                    const WorkTracker& tracker) {
  const std::int64_t count = static_cast<std::int64_t>(bricks.size());
  std::vector<BrickRound> rounds(bricks.size());
  const LeafIndex index(bricks);  // finds bricks by place, then their leaves as they are
  for (;;) {
    FindUnbalanced(bricks, index, threads, rounds, tracker);
    const bool any = std::any_of(rounds.begin(), rounds.end(),
                                 [](const BrickRound& round) { return !round.split.empty(); });
    if (!any) return;
    ParallelFor(count, threads, [&](std::int64_t b, int worker) {
      BrickResult& brick = bricks[static_cast<std::size_t>(b)];
      BrickRound& round = rounds[static_cast<std::size_t>(b)];
      round.split_codes.clear();
      if (!round.split.empty()) {
        tracker.CheckCancelled();
        std::sort(round.split.begin(), round.split.end());
        round.split.erase(std::unique(round.split.begin(), round.split.end()), round.split.end());
        for (const std::uint32_t n : round.split) {
          const Leaf& leaf = brick.leaves[n];
          round.split_codes.emplace_back(leaf.morton, leaf.morton + (1u << (3 * leaf.level)));
        }
        SplitLeaves(field, grid, settings, round.split, scratch[worker], brick);
      }
      NextSources(brick, round);
    });
  }
}

}  // namespace zembra::toolkit::mesh
