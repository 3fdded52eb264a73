// Finding the octree leaf at a grid cell across all bricks: the brick by a
// hash of its indices, the leaf by a search of the brick's leaves in Morton
// order (a leaf covers a contiguous range of the codes of its cells).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "toolkit/mesh/brick.h"

namespace zembra::toolkit::mesh {

/// A leaf and the brick that holds it.
struct LeafRef {
  const BrickResult* brick = nullptr;
  const Leaf* leaf = nullptr;

  explicit operator bool() const { return leaf != nullptr; }
  int Level() const { return leaf->level; }
};

/// The leaves of all bricks by grid cell: the bricks by their place, then
/// their leaves as they hold them when asked.
class LeafIndex {
 public:
  explicit LeafIndex(const std::vector<BrickResult>& bricks);

  /// The leaf holding grid cell (i, j, k), if any.
  LeafRef Find(std::int64_t i, std::int64_t j, std::int64_t k) const;

  /// The brick with indices (bi, bj, bk), or nullptr.
  const BrickResult* Brick(std::int64_t bi, std::int64_t bj, std::int64_t bk) const;

 private:
  const std::vector<BrickResult>& bricks_;
  std::unordered_map<Key, std::uint32_t> index_;
};

}  // namespace zembra::toolkit::mesh
