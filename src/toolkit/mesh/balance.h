// The octree's 2:1 balance: no leaf shares a face or an edge with a leaf
// more than one level finer. Then every crossing and sign on a leaf's
// boundary lies on the lattice of its children that its own test examined,
// so the pieces of the surface around a large leaf fit it exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/leaf_index.h"

namespace zembra::toolkit::mesh {

/// A leaf by its brick's place in the brick list and its own in the brick.
struct LeafSlot {
  std::uint32_t brick;
  std::uint32_t leaf;
};

/// Appends to `coarse` the leaves, in any brick of `bricks` (which `index`
/// indexes), that share a face or an edge with a leaf of `brick` and are two
/// or more levels coarser than it: the leaves it makes unbalanced.
void CoarseNeighbours(const LeafIndex& index, const std::vector<BrickResult>& bricks,
                      const BrickResult& brick, std::vector<LeafSlot>& coarse);

}  // namespace zembra::toolkit::mesh
