#include "toolkit/mesh/balance.h"

#include <array>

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

}  // namespace

void CoarseNeighbours(const LeafIndex& index, const std::vector<BrickResult>& bricks,
                      const BrickResult& brick, std::vector<LeafSlot>& coarse) {
  static_assert(BrickResult::kLeafBlockLevels <= 2, "a leaf two levels coarser spans blocks");
  const auto& at = brick.brick;
  for (const Leaf& leaf : brick.leaves) {
    if (leaf.level + 2 > kBrickLevels) continue;  // nothing is two levels coarser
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
        });
  }
}

}  // namespace zembra::toolkit::mesh
