/*
 * Finds the leaf covering a grid cell by hashing to its brick, then using a per-block table to
 * narrow the search among that brick's leaves. IndexLeaves must run once the leaves are in Morton
 * order and before either lookup, and again if they change. The results are pointers into the
 * caller's brick vector, which must outlive them and stay unmoved.
 */
#include "toolkit/mesh/leaf_index.h"

#include <algorithm>

namespace zembra::toolkit::mesh {

void BrickResult::IndexLeaves() {
  // The extra entry closes the last block, so block b always owns the range from block_first[b] up
  // to block_first[b + 1]; an empty block has both equal.
  block_first.resize(kLeafBlocks + 1);
  std::size_t n = 0;
  for (int block = 0; block <= kLeafBlocks; ++block) {
    const std::uint32_t first_code = static_cast<std::uint32_t>(block) << (3 * kLeafBlockLevels);
    while (n < leaves.size() && leaves[n].morton < first_code) ++n;
    block_first[static_cast<std::size_t>(block)] = static_cast<std::uint32_t>(n);
  }
}

const Leaf* BrickResult::LeafAt(int i, int j, int k) const {
  const Morton code = LocalMorton(i, j, k);
  // The leaf is the last one starting at or before the code: among the
  // block's own leaves, or the one before them (a larger leaf, or none).
  const std::size_t block = code >> (3 * kLeafBlockLevels);
  const auto first = leaves.begin() + block_first[block];
  const auto last = leaves.begin() + block_first[block + 1];
  auto at = std::upper_bound(first, last, code,
                             [](Morton wanted, const Leaf& leaf) { return wanted < leaf.morton; });
  if (at == leaves.begin()) return nullptr;
  --at;
  // A leaf of level L covers 8^L codes. A level 2 leaf at code 64 spans 64 to 127, so code 130
  // falls in a gap after it and gives nullptr.
  const std::uint32_t span = 1u << (3 * at->level);
  return code < at->morton + span ? &*at : nullptr;
}

const Leaf* BrickResult::BlockLeafAt(int i, int j, int k) const {
  const Morton code = LocalMorton(i, j, k);
  const std::size_t block = code >> (3 * kLeafBlockLevels);
  const std::uint32_t block_code = static_cast<std::uint32_t>(block) << (3 * kLeafBlockLevels);
  // Such a leaf starts the block's run of leaves, or precedes an empty run.
  const std::size_t first = block_first[block];
  const Leaf* leaf = nullptr;
  if (first < block_first[block + 1]) {
    // If the block's first leaf starts past the block's own start, no single leaf covers the block
    // and the result is nullptr.
    if (leaves[first].morton == block_code) leaf = &leaves[first];
  } else if (first > 0) {
    leaf = &leaves[first - 1];
  }
  if (leaf == nullptr || leaf->level < kLeafBlockLevels) return nullptr;
  return code < leaf->morton + (1u << (3 * leaf->level)) ? leaf : nullptr;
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
  // Tested before dividing, because division truncates toward zero: -1 / kBrick would become brick
  // 0 and pass the check in Brick.
  if (i < 0 || j < 0 || k < 0) return {};
  const BrickResult* brick = Brick(i / kBrick, j / kBrick, k / kBrick);
  if (brick == nullptr) return {};
  const Leaf* leaf = brick->LeafAt(static_cast<int>(i % kBrick), static_cast<int>(j % kBrick),
                                   static_cast<int>(k % kBrick));
  return leaf == nullptr ? LeafRef{} : LeafRef{brick, leaf};
}

}  // namespace zembra::toolkit::mesh
