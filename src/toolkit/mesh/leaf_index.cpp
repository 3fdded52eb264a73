#include "toolkit/mesh/leaf_index.h"

#include <algorithm>

namespace zembra::toolkit::mesh {

const Leaf* BrickResult::LeafAt(int i, int j, int k) const {
  const std::uint16_t code = LocalMorton(i, j, k);
  auto at =
      std::upper_bound(leaves.begin(), leaves.end(), code,
                       [](std::uint16_t wanted, const Leaf& leaf) { return wanted < leaf.morton; });
  if (at == leaves.begin()) return nullptr;
  --at;
  const std::uint32_t span = 1u << (3 * at->level);
  return code < at->morton + span ? &*at : nullptr;
}

LeafIndex::LeafIndex(const std::vector<BrickResult>& bricks) : bricks_(bricks) {
  index_.reserve(bricks.size() * 2);
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    const auto& at = bricks[b].brick;
    index_.emplace(CellKey(at[0], at[1], at[2]), static_cast<std::uint32_t>(b));
  }
}

const BrickResult* LeafIndex::Brick(std::int64_t bi, std::int64_t bj, std::int64_t bk) const {
  if (bi < 0 || bj < 0 || bk < 0) return nullptr;
  const auto found = index_.find(CellKey(bi, bj, bk));
  return found == index_.end() ? nullptr : &bricks_[found->second];
}

LeafRef LeafIndex::Find(std::int64_t i, std::int64_t j, std::int64_t k) const {
  if (i < 0 || j < 0 || k < 0) return {};
  const BrickResult* brick = Brick(i / kBrick, j / kBrick, k / kBrick);
  if (brick == nullptr) return {};
  const Leaf* leaf = brick->LeafAt(static_cast<int>(i % kBrick), static_cast<int>(j % kBrick),
                                   static_cast<int>(k % kBrick));
  return leaf == nullptr ? LeafRef{} : LeafRef{brick, leaf};
}

std::pair<std::size_t, std::size_t> LeavesInCube(const BrickResult& brick, int level, int i, int j,
                                                 int k) {
  const std::uint32_t first = LocalMorton(i, j, k);
  const std::uint32_t end = first + (1u << (3 * level));
  const auto begin =
      std::lower_bound(brick.leaves.begin(), brick.leaves.end(), first,
                       [](const Leaf& leaf, std::uint32_t wanted) { return leaf.morton < wanted; });
  const auto stop =
      std::lower_bound(begin, brick.leaves.end(), end,
                       [](const Leaf& leaf, std::uint32_t wanted) { return leaf.morton < wanted; });
  return {static_cast<std::size_t>(begin - brick.leaves.begin()),
          static_cast<std::size_t>(stop - brick.leaves.begin())};
}

}  // namespace zembra::toolkit::mesh
